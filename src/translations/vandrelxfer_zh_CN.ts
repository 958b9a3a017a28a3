<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KSearchDeviceWidget</name>
    <message>
        <source>device transfer</source>
        <translation>设备互传</translation>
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
        <translation>设备互传</translation>
    </message>
</context>
<context>
    <name>KReceiveMsgLoadErrorWidget</name>
    <message>
        <source>device transfer</source>
        <translation>设备互传</translation>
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
        <translation>设备互传</translation>
    </message>
    <message>
        <source>After it is turned on, other devices discover the machine through the local area network, and transfer files to the machine at high speed without traffic.</source>
        <translation>开启后，其他设备可通过局域网发现本机，并高速、免流量地向本机传输文件。</translation>
    </message>
    <message>
        <source>You can experience this feature by selecting Transfer between devices when sharing documents.</source>
        <translation>分享文档时选择“设备互传”，即可体验此功能。</translation>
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
        <translation>共享文件</translation>
    </message>
</context>
</TS>
