<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en">
<context>
    <name>Bearing</name>
    <message>
        <source>No place given: type a locator, &quot;latitude longitude&quot; or a call</source>
        <translation>No place given: type a locator, &quot;latitude longitude&quot; or a call</translation>
    </message>
    <message>
        <source>&quot;%1&quot;: latitude is -90 to 90 and longitude -180 to 180 degrees</source>
        <translation>&quot;%1&quot;: latitude is -90 to 90 and longitude -180 to 180 degrees</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is neither a locator, nor &quot;latitude longitude&quot;, nor a call</source>
        <translation>&quot;%1&quot; is neither a locator, nor &quot;latitude longitude&quot;, nor a call</translation>
    </message>
    <message>
        <source>The call %1 can&apos;t be looked up: no country file is set in the station settings</source>
        <translation>The call %1 can&apos;t be looked up: no country file is set in the station settings</translation>
    </message>
    <message>
        <source>The call %1 is not in the country file</source>
        <translation>The call %1 is not in the country file</translation>
    </message>
    <message>
        <source>The station&apos;s locator is wrong: %1</source>
        <translation>The station&apos;s locator is wrong: %1</translation>
    </message>
    <message>
        <source>The station&apos;s location is not set: give its locator, or its latitude and longitude, in the station settings</source>
        <translation>The station&apos;s location is not set: give its locator, or its latitude and longitude, in the station settings</translation>
    </message>
</context>
<context>
    <name>Locator</name>
    <message>
        <source>field letters (A to R)</source>
        <translation>field letters (A to R)</translation>
    </message>
    <message>
        <source>square digits (0 to 9)</source>
        <translation>square digits (0 to 9)</translation>
    </message>
    <message>
        <source>subsquare letters (A to X)</source>
        <translation>subsquare letters (A to X)</translation>
    </message>
    <message>
        <source>extended square digits (0 to 9)</source>
        <translation>extended square digits (0 to 9)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a locator: %2</source>
        <translation>&quot;%1&quot; is not a locator: %2</translation>
    </message>
    <message>
        <source>it has 4, 6 or 8 characters, like JO62 or JO62qm</source>
        <translation>it has 4, 6 or 8 characters, like JO62 or JO62qm</translation>
    </message>
    <message>
        <source>character %1 (&quot;%2&quot;) is not one of the %3</source>
        <translation>character %1 (&quot;%2&quot;) is not one of the %3</translation>
    </message>
</context>
<context>
    <name>OrbaltDBusRegistration</name>
    <message>
        <source>The folder %1 can&apos;t be created</source>
        <translation>The folder %1 can&apos;t be created</translation>
    </message>
    <message>
        <source>%1 can&apos;t be written: %2</source>
        <translation>%1 can&apos;t be written: %2</translation>
    </message>
    <message>
        <source>%1 can&apos;t be removed: %2</source>
        <translation>%1 can&apos;t be removed: %2</translation>
    </message>
</context>
<context>
    <name>RotorMessages</name>
    <message>
        <source>longer than %1 bytes</source>
        <translation>longer than %1 bytes</translation>
    </message>
    <message>
        <source>not a &lt;PST&gt; message</source>
        <translation>not a &lt;PST&gt; message</translation>
    </message>
    <message>
        <source>an empty locator</source>
        <translation>an empty locator</translation>
    </message>
    <message>
        <source>nothing to do</source>
        <translation>nothing to do</translation>
    </message>
    <message>
        <source>not an &lt;N1MMRotor&gt; message</source>
        <translation>not an &lt;N1MMRotor&gt; message</translation>
    </message>
    <message>
        <source>not well-formed XML: %1</source>
        <translation>not well-formed XML: %1</translation>
    </message>
    <message>
        <source>no rotor named</source>
        <translation>no rotor named</translation>
    </message>
    <message>
        <source>neither a heading nor a stop</source>
        <translation>neither a heading nor a stop</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>Version Information</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>Product name: </source>
        <translation>製品名: </translation>
    </message>
    <message>
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>コメント</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>作成者</translation>
    </message>
</context>
<context>
    <name>TAzimuthDisplay</name>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>E</source>
        <translation>E</translation>
    </message>
    <message>
        <source>W</source>
        <translation>W</translation>
    </message>
    <message>
        <source>OVERLAP</source>
        <translation>OVERLAP</translation>
    </message>
    <message>
        <source>Relay %1: %2</source>
        <translation>Relay %1: %2</translation>
    </message>
    <message>
        <source>on</source>
        <translation>on</translation>
    </message>
    <message>
        <source>off</source>
        <translation>off</translation>
    </message>
    <message>
        <source>%1: unknown picture file extension</source>
        <translation>%1: unknown picture file extension</translation>
    </message>
    <message>
        <source>Cannot load the picture %1: %2</source>
        <translation>Cannot load the picture %1: %2</translation>
    </message>
</context>
<context>
    <name>TCommandConsole</name>
    <message>
        <source>Text File(*.txt)</source>
        <translation>Text File(*.txt)</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>TCommandSurface</name>
    <message>
        <source>Control table</source>
        <translation>Control table</translation>
    </message>
    <message>
        <source>Value exceeds the range (0 to %1)</source>
        <translation>Value exceeds the range (0 to %1)</translation>
    </message>
    <message>
        <source>The station is closing</source>
        <translation>The station is closing</translation>
    </message>
    <message>
        <source>There is no rotator %1</source>
        <translation>There is no rotator %1</translation>
    </message>
    <message>
        <source>%1 is not enabled</source>
        <translation>%1 is not enabled</translation>
    </message>
    <message>
        <source>%1 is not open</source>
        <translation>%1 is not open</translation>
    </message>
    <message>
        <source>%1 is already open</source>
        <translation>%1 is already open</translation>
    </message>
    <message>
        <source>The port %1 is already open for %2</source>
        <translation>The port %1 is already open for %2</translation>
    </message>
    <message>
        <source>web page</source>
        <translation>Webページ</translation>
    </message>
    <message>
        <source>%1 has no elevation axis</source>
        <translation>%1 には仰角軸がありません</translation>
    </message>
</context>
<context>
    <name>TConsolePanel</name>
    <message>
        <source>Command</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>Execute</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>TCountryFile</name>
    <message>
        <source>The country file %1 can&apos;t be read: %2</source>
        <translation>The country file %1 can&apos;t be read: %2</translation>
    </message>
    <message>
        <source>The country file %1 holds no entries</source>
        <translation>The country file %1 holds no entries</translation>
    </message>
</context>
<context>
    <name>TCtrlTable</name>
    <message>
        <source>&quot;%1&quot; is not a control table: %2</source>
        <translation>&quot;%1&quot; is not a control table: %2</translation>
    </message>
    <message>
        <source>the field &quot;%1&quot; is declared twice</source>
        <translation>the field &quot;%1&quot; is declared twice</translation>
    </message>
    <message>
        <source>the field &quot;%1&quot; has the type &quot;%2&quot; instead of &quot;%3&quot;</source>
        <translation>the field &quot;%1&quot; has the type &quot;%2&quot; instead of &quot;%3&quot;</translation>
    </message>
    <message>
        <source>the field &quot;%1&quot; has the width &quot;%2&quot; instead of %3</source>
        <translation>the field &quot;%1&quot; has the width &quot;%2&quot; instead of %3</translation>
    </message>
    <message>
        <source>the field &quot;%1&quot; is missing</source>
        <translation>the field &quot;%1&quot; is missing</translation>
    </message>
    <message>
        <source>it holds a change log (CHANGE_LOG) of unmerged edits</source>
        <translation>it holds a change log (CHANGE_LOG) of unmerged edits</translation>
    </message>
    <message>
        <source>row %1 is an unmerged edit (RowState &quot;%2&quot;)</source>
        <translation>row %1 is an unmerged edit (RowState &quot;%2&quot;)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid floating point value for %2</source>
        <translation>&quot;%1&quot; is not a valid floating point value for %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid whole number for %2</source>
        <translation>&quot;%1&quot; is not a valid whole number for %2</translation>
    </message>
    <message>
        <source>The value is not a text for %1</source>
        <translation>The value is not a text for %1</translation>
    </message>
    <message>
        <source>%1 holds at most %2 bytes</source>
        <translation>%1 holds at most %2 bytes</translation>
    </message>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1 at byte %2</translation>
    </message>
    <message>
        <source>the root element is not DATAPACKET</source>
        <translation>the root element is not DATAPACKET</translation>
    </message>
    <message>
        <source>ROWDATA holds the element &quot;%1&quot;</source>
        <translation>ROWDATA holds the element &quot;%1&quot;</translation>
    </message>
    <message>
        <source>row %1: %2</source>
        <translation>row %1: %2</translation>
    </message>
    <message>
        <source>row %1: %2 (at most %3 bytes)</source>
        <translation>row %1: %2 (at most %3 bytes)</translation>
    </message>
    <message>
        <source>Some texts in &quot;%1&quot; are longer than their fields allow; they were loaded as they are:
%2</source>
        <translation>Some texts in &quot;%1&quot; are longer than their fields allow; they were loaded as they are:
%2</translation>
    </message>
    <message>
        <source>Cannot read the control table &quot;%1&quot;: %2</source>
        <translation>Cannot read the control table &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Cannot write the control table &quot;%1&quot;: %2</source>
        <translation>Cannot write the control table &quot;%1&quot;: %2</translation>
    </message>
</context>
<context>
    <name>TCtrlTableModel</name>
    <message>
        <source>No such cell</source>
        <translation>No such cell</translation>
    </message>
</context>
<context>
    <name>TGs232</name>
    <message>
        <source>GS-232B operation not verified</source>
        <translation>GS-232Bの動作未確認</translation>
    </message>
    <message>
        <source>
Add your user to the dialout group and log in again.</source>
        <translation>
Add your user to the dialout group and log in again.</translation>
    </message>
    <message>
        <source>The controller refused %1</source>
        <translation>コントローラーが %1 を受け付けませんでした</translation>
    </message>
</context>
<context>
    <name>TLandOutlines</name>
    <message>
        <source>The land file %1 %2</source>
        <translation>The land file %1 %2</translation>
    </message>
    <message>
        <source>can&apos;t be read: %1</source>
        <translation>can&apos;t be read: %1</translation>
    </message>
    <message>
        <source>is not a land file</source>
        <translation>is not a land file</translation>
    </message>
    <message>
        <source>is cut short</source>
        <translation>is cut short</translation>
    </message>
</context>
<context>
    <name>TLargeMapWindow</name>
    <message>
        <source>Map</source>
        <translation>Map</translation>
    </message>
    <message>
        <source>%1  EL=%2°</source>
        <translation>%1  EL=%2°</translation>
    </message>
</context>
<context>
    <name>TMain</name>
    <message>
        <source>Console</source>
        <translation>Console</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Preset</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>CCW</source>
        <translation>CCW</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOP</translation>
    </message>
    <message>
        <source>CW</source>
        <translation>CW</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Goto &amp;Home position</source>
        <translation>Goto &amp;Home position</translation>
    </message>
    <message>
        <source>&amp;Insert Rotator</source>
        <translation>&amp;Insert Rotator</translation>
    </message>
    <message>
        <source>&amp;Delete Rotator</source>
        <translation>&amp;Delete Rotator</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>&amp;Station...</source>
        <translation>&amp;Station...</translation>
    </message>
    <message>
        <source>&amp;Large map</source>
        <translation>&amp;Large map</translation>
    </message>
    <message>
        <source>&amp;Turn to...</source>
        <translation>&amp;Turn to...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>Forwad</source>
        <translation>Forwad</translation>
    </message>
    <message>
        <source>Backward</source>
        <translation>Backward</translation>
    </message>
    <message>
        <source>&amp;Rotator</source>
        <translation>&amp;Rotator</translation>
    </message>
    <message>
        <source>S&amp;tation</source>
        <translation>S&amp;tation</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Insert</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete the rotator &quot;%1&quot;?</source>
        <translation>Delete the rotator &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>
Its port %1 is open and will be closed.</source>
        <translation>
Its port %1 is open and will be closed.</translation>
    </message>
    <message>
        <source>Delete Rotator</source>
        <translation>Delete Rotator</translation>
    </message>
    <message>
        <source>Warning from the automation server</source>
        <translation>オートメーションサーバーから警告</translation>
    </message>
    <message>
        <source>Automation clients are still connected to this application. Closing it may make these client applications fail.

Do you want to close this application?</source>
        <translation>作動中の COM オブジェクトがアプリケーション内に残っています。 このアプリケーションはこれらのクライアントアプリケーションを失敗させることがあります。

このアプリケーションを閉じますか？</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>: disabled</source>
        <translation>: disabled</translation>
    </message>
    <message>
        <source>%1 not responding</source>
        <translation>%1 not responding</translation>
    </message>
    <message>
        <source>Not responding</source>
        <translation>Not responding</translation>
    </message>
    <message>
        <source>The port is already open</source>
        <translation>The port is already open</translation>
    </message>
    <message>
        <source>Cannot load the picture %1: %2</source>
        <translation>Cannot load the picture %1: %2</translation>
    </message>
    <message>
        <source>Limit %1° reached</source>
        <translation>Limit %1° reached</translation>
    </message>
    <message>
        <source>Elevation preset: Enter sends the rotator there</source>
        <translation>仰角プリセット: Enter でその仰角へ回します</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>上</translation>
    </message>
    <message>
        <source>Turn the elevation up; press again to stop</source>
        <translation>仰角を上げます。もう一度押すと停止します</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>下</translation>
    </message>
    <message>
        <source>Turn the elevation down; press again to stop</source>
        <translation>仰角を下げます。もう一度押すと停止します</translation>
    </message>
    <message>
        <source>CW on</source>
        <translation>CW 回転中</translation>
    </message>
    <message>
        <source>CCW on</source>
        <translation>CCW 回転中</translation>
    </message>
</context>
<context>
    <name>TOptions</name>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Rotator</source>
        <translation>Rotator</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Table</translation>
    </message>
    <message>
        <source>...</source>
        <translation>・・・</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Map file</source>
        <translation>Map file</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>Automatic Open on Startup</source>
        <translation>Automatic Open on Startup</translation>
    </message>
    <message>
        <source>North</source>
        <translation>North</translation>
    </message>
    <message>
        <source>South</source>
        <translation>South</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>Middle1</source>
        <translation>Middle1</translation>
    </message>
    <message>
        <source>Middle2</source>
        <translation>Middle2</translation>
    </message>
    <message>
        <source>High</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Get Home</source>
        <translation>Get Home</translation>
    </message>
    <message>
        <source>Set Home position to Current position</source>
        <translation>Set Home position to Current position</translation>
    </message>
    <message>
        <source>Return Home Position on Close</source>
        <translation>Return Home Position on Close</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Center Position</source>
        <translation>Center Position</translation>
    </message>
    <message>
        <source>Azimuth Angle</source>
        <translation>Azimuth Angle</translation>
    </message>
    <message>
        <source>Rotation Speed</source>
        <translation>Rotation Speed</translation>
    </message>
    <message>
        <source>Home Position</source>
        <translation>Home Position</translation>
    </message>
    <message>
        <source>Offset Angle</source>
        <translation>Offset Angle</translation>
    </message>
    <message>
        <source>Command on before</source>
        <translation>Command on before</translation>
    </message>
    <message>
        <source>Command on after</source>
        <translation>Command on after</translation>
    </message>
    <message>
        <source>Relays Count</source>
        <translation>Relays Count</translation>
    </message>
    <message>
        <source> Com Port </source>
        <translation> Com Port </translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Baud Rate</source>
        <translation>Baud Rate</translation>
    </message>
    <message>
        <source>Data Bits</source>
        <translation>Data Bits</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>Stop Bits</source>
        <translation>Stop Bits</translation>
    </message>
    <message>
        <source>Flow Control</source>
        <translation>Flow Control</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Deleet</source>
        <translation>Deleet</translation>
    </message>
    <message>
        <source>%1 can not be found</source>
        <translation>%1 can not be found</translation>
    </message>
    <message>
        <source>Rotation speed &quot;%1&quot; can not be used</source>
        <translation>Rotation speed &quot;%1&quot; can not be used</translation>
    </message>
    <message>
        <source>Select Map File</source>
        <translation>Select Map File</translation>
    </message>
    <message>
        <source>Pictures (*.bmp *.png *.jpg *.jpeg);;Bmp file(*.Bmp)</source>
        <translation>Pictures (*.bmp *.png *.jpg *.jpeg);;Bmp file(*.Bmp)</translation>
    </message>
    <message>
        <source>Elevation axis</source>
        <translation>仰角軸</translation>
    </message>
    <message>
        <source>Max Elevation</source>
        <translation>最大仰角</translation>
    </message>
    <message>
        <source>Elevation Offset</source>
        <translation>仰角オフセット</translation>
    </message>
    <message>
        <source>Elevation Home</source>
        <translation>仰角ホーム</translation>
    </message>
    <message>
        <source>Dead Band (°)</source>
        <translation>不感帯 (°)</translation>
    </message>
    <message>
        <source>Min Interval (ms)</source>
        <translation>最小間隔 (ms)</translation>
    </message>
</context>
<context>
    <name>TOrbaltDBusServer</name>
    <message>
        <source>The session bus can&apos;t be reached: %1</source>
        <translation>The session bus can&apos;t be reached: %1</translation>
    </message>
    <message>
        <source>The object %1 can&apos;t be registered on the session bus</source>
        <translation>The object %1 can&apos;t be registered on the session bus</translation>
    </message>
    <message>
        <source>another program owns it</source>
        <translation>another program owns it</translation>
    </message>
    <message>
        <source>The bus name %1 can&apos;t be taken: %2</source>
        <translation>The bus name %1 can&apos;t be taken: %2</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>TRigctldFollower</name>
    <message>
        <source>rigctld %1:%2: not reachable, trying again</source>
        <translation>rigctld %1:%2: not reachable, trying again</translation>
    </message>
</context>
<context>
    <name>TRotctldServers</name>
    <message>
        <source>Another rotator took this port&apos;s place</source>
        <translation>Another rotator took this port&apos;s place</translation>
    </message>
    <message>
        <source>The rotctld server of rotator &quot;%1&quot; has no port: %2 + 2 × %3 lies beyond the last port 65535.</source>
        <translation>The rotctld server of rotator &quot;%1&quot; has no port: %2 + 2 × %3 lies beyond the last port 65535.</translation>
    </message>
    <message>
        <source>The rotctld server of rotator &quot;%1&quot; can&apos;t listen on %2 port %3: %4</source>
        <translation>The rotctld server of rotator &quot;%1&quot; can&apos;t listen on %2 port %3: %4</translation>
    </message>
</context>
<context>
    <name>TSerialLine</name>
    <message>
        <source>Unable to open com port</source>
        <translation>Unable to open com port</translation>
    </message>
    <message>
        <source>WriteFile function failed</source>
        <translation>WriteFile function failed</translation>
    </message>
    <message>
        <source>ReadFile function failed</source>
        <translation>ReadFile function failed</translation>
    </message>
    <message>
        <source>PurgeComm function failed</source>
        <translation>PurgeComm function failed</translation>
    </message>
    <message>
        <source>SetCommState function failed</source>
        <translation>SetCommState function failed</translation>
    </message>
    <message>
        <source>SetCommTimeouts failed</source>
        <translation>SetCommTimeouts failed</translation>
    </message>
    <message>
        <source>SetupComm function failed</source>
        <translation>SetupComm function failed</translation>
    </message>
    <message>
        <source>ClearCommError function failed</source>
        <translation>ClearCommError function failed</translation>
    </message>
    <message>
        <source>Port Not Open</source>
        <translation>Port Not Open</translation>
    </message>
</context>
<context>
    <name>TStation</name>
    <message>
        <source>lost: %1 — %2</source>
        <translation>lost: %1 — %2</translation>
    </message>
    <message>
        <source>the device is not connected</source>
        <translation>the device is not connected</translation>
    </message>
    <message>
        <source>the device stopped working</source>
        <translation>the device stopped working</translation>
    </message>
    <message>
        <source>the device stopped working (%1)</source>
        <translation>the device stopped working (%1)</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>TStationDBusAdaptor</name>
    <message>
        <source>There is no rotator %1</source>
        <translation>There is no rotator %1</translation>
    </message>
    <message>
        <source>%1 has no elevation axis</source>
        <translation>%1 has no elevation axis</translation>
    </message>
</context>
<context>
    <name>TStationDialog</name>
    <message>
        <source>Station</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>&amp;Callsign</source>
        <translation>&amp;Callsign</translation>
    </message>
    <message>
        <source>&amp;Locator</source>
        <translation>&amp;Locator</translation>
    </message>
    <message>
        <source>L&amp;atitude</source>
        <translation>L&amp;atitude</translation>
    </message>
    <message>
        <source>degrees, north positive</source>
        <translation>degrees, north positive</translation>
    </message>
    <message>
        <source>L&amp;ongitude</source>
        <translation>L&amp;ongitude</translation>
    </message>
    <message>
        <source>degrees, east positive</source>
        <translation>degrees, east positive</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>Country File</source>
        <translation>Country File</translation>
    </message>
    <message>
        <source>Country file (*.dat);;All files (*)</source>
        <translation>Country file (*.dat);;All files (*)</translation>
    </message>
    <message>
        <source>Country &amp;file</source>
        <translation>Country &amp;file</translation>
    </message>
    <message>
        <source>The locator is used when it is given; otherwise the latitude and longitude.</source>
        <translation>The locator is used when it is given; otherwise the latitude and longitude.</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>rotctld &amp;servers (rotator i on the base port + 2 i)</source>
        <translation>rotctld &amp;servers (rotator i on the base port + 2 i)</translation>
    </message>
    <message>
        <source>&amp;PstRotator messages (UDP)</source>
        <translation>&amp;PstRotator messages (UDP)</translation>
    </message>
    <message>
        <source>The current rotator</source>
        <translation>The current rotator</translation>
    </message>
    <message>
        <source>&amp;N1MM rotor messages (UDP)</source>
        <translation>&amp;N1MM rotor messages (UDP)</translation>
    </message>
    <message>
        <source>Band following from &amp;rigctld</source>
        <translation>Band following from &amp;rigctld</translation>
    </message>
    <message>
        <source>&amp;Web page (a browser on a phone or another computer)</source>
        <translation>&amp;Web page (a browser on a phone or another computer)</translation>
    </message>
    <message>
        <source>none set</source>
        <translation>none set</translation>
    </message>
    <message>
        <source>set; type a new one to change it</source>
        <translation>set; type a new one to change it</translation>
    </message>
    <message>
        <source>Remove the password</source>
        <translation>Remove the password</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Base port</source>
        <translation>Base port</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Steers</source>
        <translation>Steers</translation>
    </message>
    <message>
        <source>Headings to port</source>
        <translation>Headings to port</translation>
    </message>
    <message>
        <source>UDP address</source>
        <translation>UDP address</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>HTTPS certificate</source>
        <translation>HTTPS certificate</translation>
    </message>
    <message>
        <source>HTTPS key</source>
        <translation>HTTPS key</translation>
    </message>
    <message>
        <source>Servers listen on the loopback address (127.0.0.1) unless another is given.</source>
        <translation>Servers listen on the loopback address (127.0.0.1) unless another is given.</translation>
    </message>
    <message>
        <source>The latitude is a number of degrees from -90 to 90</source>
        <translation>The latitude is a number of degrees from -90 to 90</translation>
    </message>
    <message>
        <source>The longitude is a number of degrees from -180 to 180</source>
        <translation>The longitude is a number of degrees from -180 to 180</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IP address</source>
        <translation>&quot;%1&quot; is not an IP address</translation>
    </message>
    <message>
        <source>rigctld needs a host</source>
        <translation>rigctld needs a host</translation>
    </message>
    <message>
        <source>The web page is served beyond this computer only with a password</source>
        <translation>The web page is served beyond this computer only with a password</translation>
    </message>
    <message>
        <source>HTTPS needs both a certificate and a key file</source>
        <translation>HTTPS needs both a certificate and a key file</translation>
    </message>
</context>
<context>
    <name>TStationNetwork</name>
    <message>
        <source>%1: &quot;%2&quot; is neither a port number (0 to 65535) nor &quot;off&quot;.</source>
        <translation>%1: &quot;%2&quot; is neither a port number (0 to 65535) nor &quot;off&quot;.</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; is not %3.</source>
        <translation>%1: &quot;%2&quot; is not %3.</translation>
    </message>
    <message>
        <source>a port number (0 to 65535) or &quot;off&quot;</source>
        <translation>a port number (0 to 65535) or &quot;off&quot;</translation>
    </message>
    <message>
        <source>a port number (0 to 65535)</source>
        <translation>a port number (0 to 65535)</translation>
    </message>
    <message>
        <source>HOST:PORT or &quot;off&quot;</source>
        <translation>HOST:PORT or &quot;off&quot;</translation>
    </message>
    <message>
        <source>%1 needs an address.</source>
        <translation>%1 needs an address.</translation>
    </message>
    <message>
        <source>%1 needs a value.</source>
        <translation>%1 needs a value.</translation>
    </message>
    <message>
        <source>The web page is not served: %1</source>
        <translation>The web page is not served: %1</translation>
    </message>
    <message>
        <source>The %1 listener is not started: %2</source>
        <translation>The %1 listener is not started: %2</translation>
    </message>
    <message>
        <source>UDP port %1: datagram ignored (%2 so far): %3</source>
        <translation>UDP port %1: datagram ignored (%2 so far): %3</translation>
    </message>
    <message>
        <source>The rotctld servers are not started: &quot;%1&quot; is not an IP address.</source>
        <translation>The rotctld servers are not started: &quot;%1&quot; is not an IP address.</translation>
    </message>
</context>
<context>
    <name>TTurnToDialog</name>
    <message>
        <source>Turn %1 to</source>
        <translation>Turn %1 to</translation>
    </message>
    <message>
        <source>locator, &quot;lat lon&quot; or callsign</source>
        <translation>locator, &quot;lat lon&quot; or callsign</translation>
    </message>
    <message>
        <source>&amp;Short path</source>
        <translation>&amp;Short path</translation>
    </message>
    <message>
        <source>&amp;Long path</source>
        <translation>&amp;Long path</translation>
    </message>
    <message>
        <source>Set &amp;preset</source>
        <translation>Set &amp;preset</translation>
    </message>
    <message>
        <source>&amp;Go</source>
        <translation>&amp;Go</translation>
    </message>
    <message>
        <source>&amp;Place:</source>
        <translation>&amp;Place:</translation>
    </message>
    <message>
        <source>%1
Short path %2°, long path %3°, %4 km</source>
        <translation>%1
Short path %2°, long path %3°, %4 km</translation>
    </message>
</context>
<context>
    <name>TUdpRotorServers</name>
    <message>
        <source>longer than %1 bytes</source>
        <translation>longer than %1 bytes</translation>
    </message>
    <message>
        <source>the rotator turns in azimuth only</source>
        <translation>the rotator turns in azimuth only</translation>
    </message>
    <message>
        <source>no rotator is titled &quot;%1&quot;</source>
        <translation>no rotator is titled &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>TWebServer</name>
    <message>
        <source>The request is larger than %1 bytes</source>
        <translation>The request is larger than %1 bytes</translation>
    </message>
    <message>
        <source>%1 is not a loopback address, and no web password is set (orbalt --web-password, or the network page)</source>
        <translation>%1 is not a loopback address, and no web password is set (orbalt --web-password, or the network page)</translation>
    </message>
    <message>
        <source>the page is missing from the program</source>
        <translation>the page is missing from the program</translation>
    </message>
    <message>
        <source>HTTPS needs both a certificate and a key file</source>
        <translation>HTTPS needs both a certificate and a key file</translation>
    </message>
    <message>
        <source>no certificate could be read from %1</source>
        <translation>no certificate could be read from %1</translation>
    </message>
    <message>
        <source>no private key could be read from %1</source>
        <translation>no private key could be read from %1</translation>
    </message>
    <message>
        <source>This server does not serve the host &quot;%1&quot;</source>
        <translation>This server does not serve the host &quot;%1&quot;</translation>
    </message>
    <message>
        <source>There is no WebSocket at %1</source>
        <translation>There is no WebSocket at %1</translation>
    </message>
    <message>
        <source>Pages of another origin may not connect</source>
        <translation>Pages of another origin may not connect</translation>
    </message>
    <message>
        <source>Log in first</source>
        <translation>Log in first</translation>
    </message>
    <message>
        <source>There is no %1</source>
        <translation>There is no %1</translation>
    </message>
    <message>
        <source>%1 does not take %2</source>
        <translation>%1 does not take %2</translation>
    </message>
    <message>
        <source>The body is larger than %1 bytes</source>
        <translation>The body is larger than %1 bytes</translation>
    </message>
    <message>
        <source>The body must be sent as application/json</source>
        <translation>The body must be sent as application/json</translation>
    </message>
    <message>
        <source>/api/events is a WebSocket</source>
        <translation>/api/events is a WebSocket</translation>
    </message>
    <message>
        <source>There is no rotator %1</source>
        <translation>There is no rotator %1</translation>
    </message>
    <message>
        <source>There is no such action</source>
        <translation>There is no such action</translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>There is no WebSocket at this path</source>
        <translation>There is no WebSocket at this path</translation>
    </message>
    <message>
        <source>Wrong host</source>
        <translation>Wrong host</translation>
    </message>
    <message>
        <source>Wrong origin</source>
        <translation>Wrong origin</translation>
    </message>
    <message>
        <source>Too many clients</source>
        <translation>Too many clients</translation>
    </message>
    <message>
        <source>The request did not come in time</source>
        <translation>The request did not come in time</translation>
    </message>
    <message>
        <source>Too many logins at once; try again in %1 s</source>
        <translation>Too many logins at once; try again in %1 s</translation>
    </message>
</context>
<context>
    <name>WebApi</name>
    <message>
        <source>The body is larger than %1 bytes</source>
        <translation>The body is larger than %1 bytes</translation>
    </message>
    <message>
        <source>The body is not JSON: %1</source>
        <translation>The body is not JSON: %1</translation>
    </message>
    <message>
        <source>The body is not a JSON object</source>
        <translation>The body is not a JSON object</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>open</source>
        <translation>open</translation>
    </message>
    <message>
        <source>not enabled</source>
        <translation>not enabled</translation>
    </message>
    <message>
        <source>not open</source>
        <translation>not open</translation>
    </message>
    <message>
        <source>not open: </source>
        <translation>not open: </translation>
    </message>
    <message>
        <source>no port</source>
        <translation>no port</translation>
    </message>
    <message>
        <source>%1 (%2) on %3: %4</source>
        <translation>%1 (%2) on %3: %4</translation>
    </message>
    <message>
        <source>New web password (an empty line removes it): </source>
        <translation>New web password (an empty line removes it): </translation>
    </message>
    <message>
        <source>The web password is removed.</source>
        <translation>The web password is removed.</translation>
    </message>
    <message>
        <source>The web password is set.</source>
        <translation>The web password is set.</translation>
    </message>
    <message>
        <source>Orbalt already runs: its window is brought to the front.</source>
        <translation>Orbalt already runs: its window is brought to the front.</translation>
    </message>
    <message>
        <source>Orbalt already runs, without a window.</source>
        <translation>Orbalt already runs, without a window.</translation>
    </message>
    <message>
        <source>Orbalt already runs.</source>
        <translation>Orbalt already runs.</translation>
    </message>
    <message>
        <source>Unknown argument &apos;%1&apos;.</source>
        <translation>Unknown argument &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Settings document: %1
Data folder:       %2</source>
        <translation>Settings document: %1
Data folder:       %2</translation>
    </message>
    <message>
        <source>Usage: orbalt [options]
Controls the antenna rotators and the relay box of an amateur-radio station.

Options:
  --settings PATH          use PATH as the settings document (also the
                           environment variable ORBALT_SETTINGS)
  --headless               run without a window: every enabled rotator is
                           opened and one line per rotator on standard
                           output says whether it is; messages go to
                           standard error, SIGTERM or SIGINT closes the
                           station
  --demo                   try it without hardware: an emulated controller
                           and settings in a temporary folder
  --demo-elevation         as --demo, with an az/el controller
  --screenshot FILE        save a picture of the window and end
  --rotctld [PORT|off]     serve the rotctld protocol, rotator i on PORT + 2 i
                           (first 4533); remembered in the settings
  --rotctld-address ADDR   listen on ADDR instead of 127.0.0.1
  --pst PORT|off           PstRotator&apos;s UDP messages on PORT (usually 12000)
  --n1mm PORT|off          N1MM&apos;s rotor messages on PORT (usually 12040)
  --n1mm-status PORT       where the headings go back to N1MM (13010)
  --rigctld HOST:PORT|off  band following from rigctld (127.0.0.1:4532)
  --web PORT|off           serve the web page on PORT (usually 8080)
  --web-address ADDR       serve it on ADDR instead of 127.0.0.1 (needs a
                           web password)
  --web-password           read a new web password from standard input (an
                           empty line removes it), store its hash and end
  -Automation, -Embedding  started by the session bus for a client
  -RegServer, -UnregServer, -RegServerPerUser, -UnregServerPerUser
                           write or remove the bus activation file and end
  -h, --help               show this text and end
  -v, --version            show the version and end
</source>
        <translation>Usage: orbalt [options]
Controls the antenna rotators and the relay box of an amateur-radio station.

Options:
  --settings PATH          use PATH as the settings document (also the
                           environment variable ORBALT_SETTINGS)
  --headless               run without a window: every enabled rotator is
                           opened and one line per rotator on standard
                           output says whether it is; messages go to
                           standard error, SIGTERM or SIGINT closes the
                           station
  --demo                   try it without hardware: an emulated controller
                           and settings in a temporary folder
  --demo-elevation         as --demo, with an az/el controller
  --screenshot FILE        save a picture of the window and end
  --rotctld [PORT|off]     serve the rotctld protocol, rotator i on PORT + 2 i
                           (first 4533); remembered in the settings
  --rotctld-address ADDR   listen on ADDR instead of 127.0.0.1
  --pst PORT|off           PstRotator&apos;s UDP messages on PORT (usually 12000)
  --n1mm PORT|off          N1MM&apos;s rotor messages on PORT (usually 12040)
  --n1mm-status PORT       where the headings go back to N1MM (13010)
  --rigctld HOST:PORT|off  band following from rigctld (127.0.0.1:4532)
  --web PORT|off           serve the web page on PORT (usually 8080)
  --web-address ADDR       serve it on ADDR instead of 127.0.0.1 (needs a
                           web password)
  --web-password           read a new web password from standard input (an
                           empty line removes it), store its hash and end
  -Automation, -Embedding  started by the session bus for a client
  -RegServer, -UnregServer, -RegServerPerUser, -UnregServerPerUser
                           write or remove the bus activation file and end
  -h, --help               show this text and end
  -v, --version            show the version and end
</translation>
    </message>
    <message>
        <source>Open refused: %1</source>
        <translation>Open refused: %1</translation>
    </message>
</context>
</TS>
