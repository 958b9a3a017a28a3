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
</TS>
