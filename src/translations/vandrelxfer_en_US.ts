<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>KSearchDeviceWidget</name>
    <message>
        <source>device transfer</source>
        <translation>Send to a nearby computer</translation>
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
    <name>KReceiveMsgWidget</name>
    <message>
        <source>Files from nearby computers</source>
        <translation>Files from nearby computers</translation>
    </message>
</context>
<context>
    <name>KReceiveMsgSkeletonWidget</name>
    <message>
        <source>device transfer</source>
        <translation>Files from nearby computers</translation>
    </message>
</context>
<context>
    <name>KReceiveMsgLoadErrorWidget</name>
    <message>
        <source>device transfer</source>
        <translation>Files from nearby computers</translation>
    </message>
    <message>
        <source>page loading error</source>
        <translation>The page did not load.</translation>
    </message>
</context>
<context>
    <name>KCrossAccountJsHandle</name>
    <message>
        <source>device transfer</source>
        <translation>Let nearby computers find this one</translation>
    </message>
    <message>
        <source>After it is turned on, other devices discover the machine through the local area network, and transfer files to the machine at high speed without traffic.</source>
        <translation>Once it is on, nearby computers on the same network can find this computer and send files to it directly, without using mobile data.</translation>
    </message>
    <message>
        <source>You can experience this feature by selecting Transfer between devices when sharing documents.</source>
        <translation>To use it, choose “Send to a nearby computer” when you share a document.</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>shares</source>
        <translation>Shares</translation>
    </message>
    <message>
        <source>shared file</source>
        <translation>Received files</translation>
    </message>
</context>
</TS>
