<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>KSearchDeviceWidget</name>
    <message>
        <source>device transfer</source>
        <translation>Device transfer</translation>
    </message>
</context>
<context>
    <name>KSearchDeviceLoadErrorWidget</name>
    <message>
        <source>page loading error, please click refresh to retry</source>
        <translation>The page did not load. Click refresh to try again.</translation>
    </message>
    <message>
        <source>web refresh</source>
        <translation>Refresh</translation>
    </message>
</context>
<context>
    <name>KReceiveMsgSkeletonWidget</name>
    <message>
        <source>device transfer</source>
        <translation>Device transfer</translation>
    </message>
</context>
<context>
    <name>KReceiveMsgLoadErrorWidget</name>
    <message>
        <source>device transfer</source>
        <translation>Device transfer</translation>
    </message>
    <message>
        <source>page loading error</source>
        <translation>The page did not load.</translation>
    </message>
</context>
</TS>
