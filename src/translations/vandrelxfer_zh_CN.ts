<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KSearchDeviceWidget</name>
    <message>
        <source>device transfer</source>
        <translation>发送到附近的电脑</translation>
    </message>
</context>
<context>
    <name>KSearchDeviceLoadErrorWidget</name>
    <message>
        <source>page loading error, please click refresh to retry</source>
        <translation>页面加载失败，请点击刷新重试</translation>
    </message>
    <message>
        <source>web refresh</source>
        <translation>刷新</translation>
    </message>
</context>
<context>
    <name>KReceiveMsgWidget</name>
    <message>
        <source>Files from nearby computers</source>
        <translation>来自附近电脑的文件</translation>
    </message>
</context>
<context>
    <name>KReceiveMsgSkeletonWidget</name>
    <message>
        <source>device transfer</source>
        <translation>来自附近电脑的文件</translation>
    </message>
</context>
<context>
    <name>KReceiveMsgLoadErrorWidget</name>
    <message>
        <source>device transfer</source>
        <translation>来自附近电脑的文件</translation>
    </message>
    <message>
        <source>page loading error</source>
        <translation>页面加载失败</translation>
    </message>
</context>
<context>
    <name>KCrossAccountJsHandle</name>
    <message>
        <source>device transfer</source>
        <translation>允许附近的电脑发现本机</translation>
    </message>
    <message>
        <source>After it is turned on, other devices discover the machine through the local area network, and transfer files to the machine at high speed without traffic.</source>
        <translation>开启后，同一网络中附近的电脑可以发现本机，并直接向本机发送文件，不消耗流量。</translation>
    </message>
    <message>
        <source>You can experience this feature by selecting Transfer between devices when sharing documents.</source>
        <translation>分享文档时选择“发送到附近的电脑”即可使用。</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>shares</source>
        <translation>共享</translation>
    </message>
    <message>
        <source>shared file</source>
        <translation>收到的文件</translation>
    </message>
</context>
</TS>
