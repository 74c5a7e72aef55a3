<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>About</name>
    <message>
        <source>&lt;p&gt;&lt;b&gt;KT60 温度变送模块调试软件&lt;/b&gt;&lt;br&gt;版本 %1&lt;/p&gt;&lt;p&gt;构建所用 Qt %2, 运行于 Qt %3&lt;/p&gt;&lt;p&gt;&lt;a href=&quot;%4&quot;&gt;%4&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;KT60 Temperature Transmitter Tool&lt;/b&gt;&lt;br&gt;Version %1&lt;/p&gt;&lt;p&gt;Built with Qt %2, running on Qt %3&lt;/p&gt;&lt;p&gt;&lt;a href=&quot;%4&quot;&gt;%4&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>BusScanDialog</name>
    <message>
        <source>总线扫描</source>
        <translation>Bus scan</translation>
    </message>
    <message>
        <source>请求发出后, 等待模块完整回复的时间</source>
        <translation>How long to wait for a whole reply after a request</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>导出CSV...</source>
        <translation>Export CSV...</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>CH1(℃)</source>
        <translation>CH1(℃)</translation>
    </message>
    <message>
        <source>CH2(℃)</source>
        <translation>CH2(℃)</translation>
    </message>
    <message>
        <source>响应时间(ms)</source>
        <translation>Response (ms)</translation>
    </message>
    <message>
        <source>双击一行, 把它的站地址填入主窗口的地址框</source>
        <translation>Double-click a row to put its address into the main window&apos;s address box</translation>
    </message>
    <message>
        <source>可疑的回复</source>
        <translation>Dubious reply</translation>
    </message>
    <message>
        <source>收到的数据</source>
        <translation>Data received</translation>
    </message>
    <message>
        <source>有数据回来, 但不是被询问的模块的有效回复: 不算作模块</source>
        <translation>Data came back, but no valid reply of the module asked: not counted as a module</translation>
    </message>
    <message>
        <source>至</source>
        <translation>to</translation>
    </message>
    <message>
        <source>串口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>站地址:</source>
        <translation>Addresses:</translation>
    </message>
    <message>
        <source>响应超时:</source>
        <translation>Response timeout:</translation>
    </message>
    <message>
        <source>发现的模块:</source>
        <translation>Modules found:</translation>
    </message>
    <message>
        <source>可疑的回复 (不算作模块):</source>
        <translation>Dubious replies (not counted as modules):</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>起始站地址 %1 大于结束站地址 %2</source>
        <translation>The first address %1 is above the last address %2</translation>
    </message>
    <message>
        <source>总线扫描: %1, 站地址 %2 至 %3, 响应超时 %4 ms</source>
        <translation>Bus scan: %1, addresses %2 to %3, response timeout %4 ms</translation>
    </message>
    <message>
        <source>剩余约 %1 s</source>
        <translation>About %1 s left</translation>
    </message>
    <message>
        <source>总线扫描: 站地址 %1 应答, ID %2, CH1 %3, CH2 %4, 响应 %5 ms</source>
        <translation>Bus scan: address %1 answered, ID %2, CH1 %3, CH2 %4, response %5 ms</translation>
    </message>
    <message>
        <source>总线扫描: 站地址 %1 可疑: %2<byte value="xd"/>
%3</source>
        <translation>Bus scan: address %1 dubious: %2<byte value="xd"/>
%3</translation>
    </message>
    <message>
        <source>总线扫描完成: %1 个模块, %2 个可疑的回复</source>
        <translation>Bus scan finished: %1 modules, %2 dubious replies</translation>
    </message>
    <message>
        <source>总线扫描已停止 (站地址 %1): %2 个模块, %3 个可疑的回复</source>
        <translation>Bus scan stopped (address %1): %2 modules, %3 dubious replies</translation>
    </message>
    <message>
        <source>总线扫描中止: %1</source>
        <translation>Bus scan ended: %1</translation>
    </message>
    <message>
        <source>串口的设备已断开</source>
        <translation>the device of the port is gone</translation>
    </message>
    <message>
        <source>串口已关闭</source>
        <translation>the port was closed</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>BusScanner</name>
    <message>
        <source>回复不完整或CRC校验错误 (多个模块同一地址?)</source>
        <translation>reply incomplete or its CRC wrong (several modules at one address?)</translation>
    </message>
    <message>
        <source>收到站地址 %1 的回复 (迟到的回复或地址冲突)</source>
        <translation>a reply from address %1 (a late reply or an address conflict)</translation>
    </message>
    <message>
        <source>异常 %1 %2</source>
        <translation>exception %1 %2</translation>
    </message>
    <message>
        <source>功能码或长度与请求不符</source>
        <translation>function code or length does not match the request</translation>
    </message>
    <message>
        <source>站地址,ID,CH1(℃),CH2(℃),响应时间(ms)</source>
        <translation>Address,ID,CH1(℃),CH2(℃),Response (ms)</translation>
    </message>
</context>
<context>
    <name>Commissioning</name>
    <message>
        <source>站地址</source>
        <translation>station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>parity</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>通道1偏移值</source>
        <translation>channel 1 offset</translation>
    </message>
    <message>
        <source>通道2偏移值</source>
        <translation>channel 2 offset</translation>
    </message>
    <message>
        <source>通道1传感器类型</source>
        <translation>channel 1 sensor type</translation>
    </message>
    <message>
        <source>通道2传感器类型</source>
        <translation>channel 2 sensor type</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>done</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>timeout</translation>
    </message>
    <message>
        <source>CRC校验错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>异常 %1</source>
        <translation>exception %1</translation>
    </message>
    <message>
        <source>其他站地址应答</source>
        <translation>another address answered</translation>
    </message>
    <message>
        <source>回复与请求不符</source>
        <translation>reply does not match the request</translation>
    </message>
    <message>
        <source>串口断开</source>
        <translation>port lost</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>忙</source>
        <translation>busy</translation>
    </message>
    <message>
        <source>站地址 %1</source>
        <translation>address %1</translation>
    </message>
    <message>
        <source>仍然设置</source>
        <translation>Set anyway</translation>
    </message>
    <message>
        <source>站地址 0: 总线上的所有模块都会收到这个写入。
线上只有这一个模块时才写入地址 0; 否则请在地址框填入模块的站地址。</source>
        <translation>Address 0: every module on the bus takes this write.
Write to address 0 only when this module is the only one on the line; otherwise enter the module&apos;s station address.</translation>
    </message>
    <message>
        <source>确认写入</source>
        <translation>Confirm the write</translation>
    </message>
    <message>
        <source>检查: 站地址 %1 上是否已有模块</source>
        <translation>Check: is there a module at address %1 already</translation>
    </message>
    <message>
        <source>站地址 %1 上已有模块应答 (%2)。
设置后两个模块使用同一个站地址, 总线上无法再区分它们。</source>
        <translation>A module answers at address %1 already (%2).
Afterwards two modules would share one address, and the bus could no longer tell them apart.</translation>
    </message>
    <message>
        <source>站地址已被占用</source>
        <translation>Address in use</translation>
    </message>
    <message>
        <source>站地址 %1 上已有模块应答 (%2)</source>
        <translation>a module answers at address %1 already (%2)</translation>
    </message>
    <message>
        <source>无法检查站地址 %1 (%2)</source>
        <translation>address %1 could not be checked (%2)</translation>
    </message>
    <message>
        <source>已写入, 但 %1 的波特率、校验位和停止位由服务器一侧设定: 请手动修改服务器的设置以跟随模块 (未读取检查)</source>
        <translation>Written, but the rate, parity and stop bits of %1 are set on the server&apos;s side: change the server&apos;s settings by hand to follow the module (not read back)</translation>
    </message>
</context>
<context>
    <name>LinkKeeper</name>
    <message>
        <source>设置并跟随</source>
        <translation>Set and follow</translation>
    </message>
    <message>
        <source>只设置模块</source>
        <translation>Set module only</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1: %2 → %3</source>
        <translation>%1: %2 → %3</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>%1列表的值来自自动查找或 Reset, 未经读取确认。</source>
        <translation>The %1 list shows a value from the scan or Reset, not confirmed by a read.</translation>
    </message>
    <message>
        <source>%1列表的值不是从模块读来的。</source>
        <translation>The %1 list shows a value not read from the module.</translation>
    </message>
    <message>
        <source>设置模块 (站地址 %1):</source>
        <translation>Set the module (address %1):</translation>
    </message>
    <message>
        <source>设置后模块只以新设置通讯, 本机的现有设置将联系不上它。</source>
        <translation>After this the module speaks only with the new setting; the present settings here will not reach it.</translation>
    </message>
    <message>
        <source>&quot;%1&quot;: 模块应答后, 本机改用新设置, 并读取检查模块是否应答。</source>
        <translation>&quot;%1&quot;: once the module has answered, this side takes the new setting and reads to check that the module answers.</translation>
    </message>
    <message>
        <source>本机串口不支持这一设置, 无法跟随。</source>
        <translation>The port here does not support this setting and cannot follow.</translation>
    </message>
    <message>
        <source>确认设置</source>
        <translation>Confirm setting</translation>
    </message>
    <message>
        <source>跟随: 模块未确认设置 (%1), 本机设置不变</source>
        <translation>Follow: the module did not confirm the setting (%1); settings here unchanged</translation>
    </message>
    <message>
        <source>跟随: 本机无法以 %1 通讯</source>
        <translation>Follow: this side cannot speak at %1</translation>
    </message>
    <message>
        <source>跟随: 模块在 %1 应答, 但%2为 %3</source>
        <translation>Follow: the module answers at %1, but its %2 is %3</translation>
    </message>
    <message>
        <source>跟随: 模块在 %1 应答</source>
        <translation>Follow: the module answers at %1</translation>
    </message>
    <message>
        <source>设置取消: %1</source>
        <translation>Not set: %1</translation>
    </message>
    <message>
        <source>跟随: 模块在 %1 无应答 (%2); 在原设置 %3 应答, %4为 %5, 本机已回到原设置</source>
        <translation>Follow: no answer from the module at %1 (%2); it answers at its old settings %3, %4 %5; back at the old settings</translation>
    </message>
    <message>
        <source>跟随: 模块在 %1 无应答 (%2), 在原设置 %3 也无应答 (%4)</source>
        <translation>Follow: no answer from the module at %1 (%2), nor at its old settings %3 (%4)</translation>
    </message>
    <message>
        <source>设置后模块只以新设置通讯。本机经网络端口通讯, 线路设置在服务器一侧: 写入后须手动修改服务器的设置, 才能再联系上模块。</source>
        <translation>After this the module speaks only with the new setting. This side speaks through a network port whose line settings are the server&apos;s: after the write, change the server&apos;s settings by hand to reach the module again.</translation>
    </message>
</context>
<context>
    <name>LinkStatistics</name>
    <message>
        <source>请求 %1, 回复 %2, 超时 %3, CRC %4, 异常 %5, 拒绝 %6</source>
        <translation>requests %1, replies %2, timeouts %3, CRC %4, exceptions %5, refused %6</translation>
    </message>
    <message>
        <source>, 响应 %1 ms (中位 %2 ms)</source>
        <translation>, response %1 ms (median %2 ms)</translation>
    </message>
    <message>
        <source>回复 %1/%2, 超时 %3, 错误 %4</source>
        <translation>replies %1/%2, timeouts %3, errors %4</translation>
    </message>
</context>
<context>
    <name>ListenMode</name>
    <message>
        <source>监听模式</source>
        <translation>Listening mode</translation>
    </message>
    <message>
        <source>监听: 端口已断开, 恢复后继续监听</source>
        <translation>Listening: the port went away; listening goes on once it is back</translation>
    </message>
    <message>
        <source>监听: 端口已恢复</source>
        <translation>Listening: the port is back</translation>
    </message>
    <message>
        <source>监听模式: 本工具只听总线上的通信, 不发送任何字节; 退出监听模式 (工具菜单) 后可用。</source>
        <translation>Listening mode: the tool only hears the traffic on the bus and sends no byte; available again once listening mode is left (tools menu).</translation>
    </message>
    <message>
        <source>没有选择端口</source>
        <translation>no port chosen</translation>
    </message>
    <message>
        <source>无法以只收方式打开 %1: %2</source>
        <translation>Cannot open %1 receive-only: %2</translation>
    </message>
    <message>
        <source>监听模式结束</source>
        <translation>Listening mode ended</translation>
    </message>
    <message>
        <source>请求: </source>
        <translation>Request: </translation>
    </message>
    <message>
        <source>应答: </source>
        <translation>Reply: </translation>
    </message>
    <message>
        <source>噪声: </source>
        <translation>Noise: </translation>
    </message>
    <message>
        <source>扫描正在进行, 请先停止扫描。</source>
        <translation>A scan is under way; stop it first.</translation>
    </message>
    <message>
        <source>监听模式: %1, 只收不发</source>
        <translation>Listening mode: %1, receive only</translation>
    </message>
</context>
<context>
    <name>ListenWindow</name>
    <message>
        <source>监听</source>
        <translation>Listening</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>CH1</source>
        <translation>CH1</translation>
    </message>
    <message>
        <source>CH2</source>
        <translation>CH2</translation>
    </message>
    <message>
        <source>其他寄存器</source>
        <translation>Other registers</translation>
    </message>
    <message>
        <source>轮询间隔 (ms)</source>
        <translation>Poll interval (ms)</translation>
    </message>
    <message>
        <source>错误率</source>
        <translation>Error rate</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>应答</source>
        <translation>Replies</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>Time-outs</translation>
    </message>
    <message>
        <source>记录...</source>
        <translation>Record...</translation>
    </message>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>只听不发: %1; 听到 %2 个交换, %3 字节; 发送 0 字节</source>
        <translation>Receive only: %1; heard %2 exchanges, %3 bytes; sent 0 bytes</translation>
    </message>
    <message>
        <source>; 端口已断开, 等待恢复</source>
        <translation>; the port went away, waiting for it</translation>
    </message>
    <message>
        <source>; 记录中: %1 (%2 行)</source>
        <translation>; recording: %1 (%2 rows)</translation>
    </message>
    <message>
        <source>; 记录已停止: %1</source>
        <translation>; recording stopped: %1</translation>
    </message>
    <message>
        <source>记录到</source>
        <translation>Record to</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>趋势图: 站 %1 (监听)</source>
        <translation>Trend: station %1 (listening)</translation>
    </message>
</context>
<context>
    <name>ModbusMaster</name>
    <message>
        <source>非法功能码</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>网关目标设备无响应</source>
        <translation>gateway target device failed to respond</translation>
    </message>
    <message>
        <source>未知异常</source>
        <translation>unknown exception</translation>
    </message>
</context>
<context>
    <name>ModbusTcpTransport</name>
    <message>
        <source>网关发来协议号 %1 的报文头 (应为 0), 连接的输入已丢弃, 重新连接</source>
        <translation>The gateway sent a header with protocol %1 (should be 0); the connection&apos;s input was dropped, reconnecting</translation>
    </message>
    <message>
        <source>网关发来长度 %1 的报文头 (应为 %2~%3), 连接的输入已丢弃, 重新连接</source>
        <translation>The gateway sent a header with length %1 (should be %2 to %3); the connection&apos;s input was dropped, reconnecting</translation>
    </message>
</context>
<context>
    <name>NetworkAddress</name>
    <message>
        <source>&quot;%1&quot; 不是网络地址, 应写作 tcp://主机:端口, rfc2217://主机:端口 或 modbus-tcp://主机[:端口]</source>
        <translation>&quot;%1&quot; is not a network address; write tcp://HOST:PORT, rfc2217://HOST:PORT or modbus-tcp://HOST[:PORT]</translation>
    </message>
    <message>
        <source>未知的网络端口类型 &quot;%1&quot;, 可用 tcp, rfc2217, modbus-tcp</source>
        <translation>Unknown network port type &quot;%1&quot;; use tcp, rfc2217 or modbus-tcp</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 缺少主机名</source>
        <translation>&quot;%1&quot; has no host name</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 中的 IPv6 地址缺少 &quot;]&quot;</source>
        <translation>The IPv6 address in &quot;%1&quot; has no &quot;]&quot;</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 不是有效的 IPv6 地址</source>
        <translation>&quot;%1&quot; is not a valid IPv6 address</translation>
    </message>
    <message>
        <source>IPv6 地址须写在方括号内, 例如 %1://[::1]:%2</source>
        <translation>An IPv6 address must be written in brackets, e.g. %1://[::1]:%2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 不是有效的主机名或 IPv4 地址</source>
        <translation>&quot;%1&quot; is not a valid host name or IPv4 address</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 中主机名之后应为 :端口, 而不是 &quot;%2&quot;</source>
        <translation>In &quot;%1&quot; the host name must be followed by :PORT, not &quot;%2&quot;</translation>
    </message>
    <message>
        <source>端口 %1 超出范围 (1~65535)</source>
        <translation>Port %1 is out of range (1 to 65535)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 缺少端口, 应写作 %2://主机:端口</source>
        <translation>&quot;%1&quot; has no port; write %2://HOST:PORT</translation>
    </message>
</context>
<context>
    <name>NetworkPortDialog</name>
    <message>
        <source>网络端口</source>
        <translation>Network port</translation>
    </message>
    <message>
        <source>RTU over TCP (tcp://, 设备服务器透明传输)</source>
        <translation>RTU over TCP (tcp://, device server in raw mode)</translation>
    </message>
    <message>
        <source>RFC 2217 (rfc2217://, telnet 串口控制)</source>
        <translation>RFC 2217 (rfc2217://, telnet port control)</translation>
    </message>
    <message>
        <source>Modbus TCP 网关 (modbus-tcp://)</source>
        <translation>Modbus TCP gateway (modbus-tcp://)</translation>
    </message>
    <message>
        <source>主机名或 IP 地址</source>
        <translation>Host name or IP address</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>类型:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>主机:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>端口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>请填入主机名或 IP 地址</source>
        <translation>Enter a host name or an IP address</translation>
    </message>
</context>
<context>
    <name>PlanReport</name>
    <message>
        <source>通过</source>
        <translation>Pass</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Fail</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Aborted</translation>
    </message>
    <message>
        <source>未运行</source>
        <translation>Not run</translation>
    </message>
    <message>
        <source>测试报告 %1</source>
        <translation>Test report %1</translation>
    </message>
    <message>
        <source>KT60 测试报告</source>
        <translation>KT60 test report</translation>
    </message>
    <message>
        <source>结论: %1</source>
        <translation>Verdict: %1</translation>
    </message>
    <message>
        <source>测试计划</source>
        <translation>Plan</translation>
    </message>
    <message>
        <source>模块ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>End</translation>
    </message>
    <message>
        <source>测试台</source>
        <translation>Rig</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>通信参数</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>记录ID</source>
        <translation>Record ID</translation>
    </message>
    <message>
        <source>计划校验和</source>
        <translation>Plan hash</translation>
    </message>
    <message>
        <source>软件版本</source>
        <translation>Tool version</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>测量值</source>
        <translation>Measured</translation>
    </message>
    <message>
        <source>限值</source>
        <translation>Limits</translation>
    </message>
</context>
<context>
    <name>PortList</name>
    <message>
        <source>COM%1 未映射</source>
        <translation>COM%1 is not mapped</translation>
    </message>
    <message>
        <source>名称: %1</source>
        <translation>Name: %1</translation>
    </message>
    <message>
        <source>厂商: %1</source>
        <translation>Maker: %1</translation>
    </message>
    <message>
        <source>序列号: %1</source>
        <translation>Serial number: %1</translation>
    </message>
    <message>
        <source>RTU over TCP (设备服务器, 透明传输): 线路设置在服务器一侧</source>
        <translation>RTU over TCP (device server, raw mode): the line settings are the server&apos;s</translation>
    </message>
    <message>
        <source>RFC 2217: 本机设置远端串口的波特率、校验位和停止位</source>
        <translation>RFC 2217: this side sets the rate, parity and stop bits of the far serial port</translation>
    </message>
    <message>
        <source>Modbus TCP 网关: 站地址即单元标识符, 线路设置在网关一侧</source>
        <translation>Modbus TCP gateway: the station address is the unit id; the line settings are the gateway&apos;s</translation>
    </message>
</context>
<context>
    <name>ProfileSession</name>
    <message>
        <source>保存配置...</source>
        <translation>Save profile...</translation>
    </message>
    <message>
        <source>配置文件 (*.json)</source>
        <translation>Profiles (*.json)</translation>
    </message>
    <message>
        <source>写入配置...</source>
        <translation>Write profile...</translation>
    </message>
    <message>
        <source>站地址递增</source>
        <translation>Increment address</translation>
    </message>
    <message>
        <source>每写入一个模块, 下一个模块的站地址加一</source>
        <translation>Each module written gives the next one the address plus one</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>无法读取模块的设置, 配置未保存: %1</source>
        <translation>Cannot read the module&apos;s settings, profile not saved: %1</translation>
    </message>
    <message>
        <source>模块的%1为 %2, 不能存入配置 (可用的值: %3); 配置未保存</source>
        <translation>The module&apos;s %1 is %2, which a profile cannot hold (values: %3); profile not saved</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>配置: 站地址 %1 的模块 (ID %2) 的设置已保存到 %3</source>
        <translation>Profile: the settings of the module at address %1 (ID %2) saved to %3</translation>
    </message>
    <message>
        <source>无法读取 %1: %2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>1.5 停止位本机串口不支持, 写入后无法再与模块通讯</source>
        <translation>The port here does not support 1.5 stop bits; after the write the module could not be reached</translation>
    </message>
    <message>
        <source>递增后的站地址 %1 超出 1 到 %2</source>
        <translation>The incremented address %1 is outside 1 to %2</translation>
    </message>
    <message>
        <source>配置文件 %1 被拒绝, 未写入任何设置。
字段 %2: %3</source>
        <translation>Profile %1 refused, nothing written.
Field %2: %3</translation>
    </message>
    <message>
        <source>(整个文件)</source>
        <translation>(the whole file)</translation>
    </message>
    <message>
        <source>配置: 写入 %1 到 %2</source>
        <translation>Profile: writing %1 to %2</translation>
    </message>
    <message>
        <source>读取失败 (%1)</source>
        <translation>read failed (%1)</translation>
    </message>
    <message>
        <source>写入失败 (%1)</source>
        <translation>write failed (%1)</translation>
    </message>
    <message>
        <source>已写入, 但本机无法以 %1 通讯</source>
        <translation>written, but this side cannot speak at %1</translation>
    </message>
    <message>
        <source>已写入, 读回失败 (%1)</source>
        <translation>written, reading back failed (%1)</translation>
    </message>
    <message>
        <source>读回 %1</source>
        <translation>read back %1</translation>
    </message>
    <message>
        <source>%1: 已写入 (%2 → %3)</source>
        <translation>%1: written (%2 → %3)</translation>
    </message>
    <message>
        <source>%1: 已相同 (%2)</source>
        <translation>%1: already equal (%2)</translation>
    </message>
    <message>
        <source>%1: 失败, %2 (应为 %3)</source>
        <translation>%1: failed, %2 (should be %3)</translation>
    </message>
    <message>
        <source>%1: 未写入 (%2)</source>
        <translation>%1: not written (%2)</translation>
    </message>
    <message>
        <source>配置 %1 (来自 ID %2 的模块):</source>
        <translation>Profile %1 (from the module with ID %2):</translation>
    </message>
    <message>
        <source>已写入 %1 项, 已相同 %2 项, 失败 %3 项</source>
        <translation>%1 written, %2 already equal, %3 failed</translation>
    </message>
    <message>
        <source>站地址递增: 已完成 %1 个模块</source>
        <translation>Increment address: %1 modules done</translation>
    </message>
    <message>
        <source>请接上下一个模块 (本机: %1)</source>
        <translation>Connect the next module (here: %1)</translation>
    </message>
    <message>
        <source>配置: </source>
        <translation>Profile: </translation>
    </message>
    <message>
        <source>, 已完成 %1 个模块</source>
        <translation>, %1 modules done</translation>
    </message>
    <message>
        <source>写入配置</source>
        <translation>Write profile</translation>
    </message>
    <message>
        <source>未写入, %1</source>
        <translation>not written, %1</translation>
    </message>
    <message>
        <source>已写入, 但模块在新设置无应答 (%1); 在原设置 %2 应答, 仍为 %3</source>
        <translation>written, but no answer at the new settings (%1); it answers at its old settings %2, still %3</translation>
    </message>
    <message>
        <source>已写入, 但模块在新设置无应答 (%1), 在原设置 %2 也无应答</source>
        <translation>written, but no answer at the new settings (%1), nor at its old settings %2</translation>
    </message>
</context>
<context>
    <name>ReadAll</name>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>读取全部: %1 项全部成功</source>
        <translation>Read everything: all %1 items done</translation>
    </message>
    <message>
        <source>读取全部: %1 项成功, %2 项失败: %3</source>
        <translation>Read everything: %1 items done, %2 failed: %3</translation>
    </message>
</context>
<context>
    <name>RecordNotice</name>
    <message>
        <source>数据库无法连接 (%1): 记录暂存在本机, %2 条等待发送</source>
        <translation>Database unreachable (%1): record held on this computer, %2 waiting to be sent</translation>
    </message>
    <message>
        <source>%1 条暂存的记录已发送到 %2, %3 条等待发送</source>
        <translation>%1 held records sent to %2, %3 waiting to be sent</translation>
    </message>
    <message>
        <source>记录: %1</source>
        <translation>Records: %1</translation>
    </message>
    <message>
        <source>密码文件</source>
        <translation>Password file</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
</context>
<context>
    <name>RecordsWindow</name>
    <message>
        <source>测试记录</source>
        <translation>Test records</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>例如 2026-12-31 或 2026-12-31T08:00:00+01:00</source>
        <translation>e.g. 2026-12-31 or 2026-12-31T08:00:00+01:00</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>导出 CSV...</source>
        <translation>Export CSV...</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>模块ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>测试计划</source>
        <translation>Plan</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>测试台</source>
        <translation>Rig</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Steps</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>记录ID</source>
        <translation>Record ID</translation>
    </message>
    <message>
        <source>记录:</source>
        <translation>Records:</translation>
    </message>
    <message>
        <source>模块ID:</source>
        <translation>Module ID:</translation>
    </message>
    <message>
        <source>测试计划:</source>
        <translation>Plan:</translation>
    </message>
    <message>
        <source>结果:</source>
        <translation>Result:</translation>
    </message>
    <message>
        <source>开始于:</source>
        <translation>Since:</translation>
    </message>
    <message>
        <source>早于:</source>
        <translation>Until:</translation>
    </message>
    <message>
        <source>模块ID &quot;%1&quot; 不是 0 到 65535 的数</source>
        <translation>Module ID &quot;%1&quot; is no number from 0 to 65535</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 不是 ISO 8601 时间 (2026-12-31T08:00:00+01:00, 或日期)</source>
        <translation>&quot;%1&quot; is no ISO 8601 time (2026-12-31T08:00:00+01:00, or a date)</translation>
    </message>
    <message>
        <source>正在查询...</source>
        <translation>Finding...</translation>
    </message>
    <message>
        <source>记录无法读取 (%1): %2</source>
        <translation>The records cannot be read (%1): %2</translation>
    </message>
    <message>
        <source>%1 条记录</source>
        <translation>%1 records</translation>
    </message>
    <message>
        <source>CSV 文件未能写入 %1: %2</source>
        <translation>The CSV file was not written to %1: %2</translation>
    </message>
    <message>
        <source>%1 条记录已导出到 %2</source>
        <translation>%1 records exported to %2</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>选择...</source>
        <translation>Choose...</translation>
    </message>
    <message>
        <source>密码文件:</source>
        <translation>Password file:</translation>
    </message>
</context>
<context>
    <name>Request</name>
    <message>
        <source>站地址设置值</source>
        <translation>The new station address</translation>
    </message>
    <message>
        <source>通道1偏移值</source>
        <translation>The channel 1 offset</translation>
    </message>
    <message>
        <source>通道2偏移值</source>
        <translation>The channel 2 offset</translation>
    </message>
    <message>
        <source>设备站地址无效, 设置范围为(0~255)</source>
        <translation>The station address of the device is not valid, range (0~255)</translation>
    </message>
    <message>
        <source>%1无效, 设置范围为(%2)</source>
        <translation>%1 is not valid, range (%2)</translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Please choose first<byte value="xd"/>
</translation>
    </message>
</context>
<context>
    <name>Rfc2217Transport</name>
    <message>
        <source>连接 %1: 服务器的 telnet 协商超过 %2 条, 其余不再回应</source>
        <translation>Connection %1: the server sent more than %2 telnet negotiations; the rest are not answered</translation>
    </message>
    <message>
        <source>连接 %1: 服务器拒绝 COM-PORT-OPTION, 速率, 校验和停止位须在服务器端设置</source>
        <translation>Connection %1: the server refuses the COM-PORT-OPTION; rate, parity and stop bits must be set on the server</translation>
    </message>
    <message>
        <source>连接 %1: 服务器 %2 s 内未回应 COM-PORT-OPTION, 速率, 校验和停止位须在服务器端设置</source>
        <translation>Connection %1: the server did not answer the COM-PORT-OPTION within %2 s; rate, parity and stop bits must be set on the server</translation>
    </message>
</context>
<context>
    <name>ScanAdvice</name>
    <message>
        <source>请检查: 接线; RS-485 的 A/B 线是否接反; 模块是否上电; 线上是否还有其他主站; 模块的校验位和停止位 (%1)。</source>
        <translation>Check: the wiring; whether the RS-485 A/B lines are swapped; whether the module has power; whether another master is on the line; the module&apos;s parity and stop bits (%1).</translation>
    </message>
</context>
<context>
    <name>ShownValues</name>
    <message>
        <source>未读取</source>
        <translation>unread</translation>
    </message>
</context>
<context>
    <name>StationTrend</name>
    <message>
        <source>℃</source>
        <translation>℃</translation>
    </message>
    <message>
        <source>CH%1 上限 %2</source>
        <translation>CH%1 high limit %2</translation>
    </message>
    <message>
        <source>CH%1 下限 %2</source>
        <translation>CH%1 low limit %2</translation>
    </message>
    <message>
        <source>%1  最小 %2 最大 %3 平均 %4</source>
        <translation>%1  min %2 max %3 mean %4</translation>
    </message>
</context>
<context>
    <name>StationsWindow</name>
    <message>
        <source>多站监视</source>
        <translation>Several stations</translation>
    </message>
    <message>
        <source>例如 1-5,9,17</source>
        <translation>such as 1-5,9,17</translation>
    </message>
    <message>
        <source>全部监视</source>
        <translation>Watch all</translation>
    </message>
    <message>
        <source>总线扫描找到的模块</source>
        <translation>The modules the bus scan found</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>连续读取</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>记录...</source>
        <translation>Record...</translation>
    </message>
    <message>
        <source>CH%1 上限 (℃)</source>
        <translation>CH%1 high limit (℃)</translation>
    </message>
    <message>
        <source>CH%1 下限 (℃)</source>
        <translation>CH%1 low limit (℃)</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>模块ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>CH1</source>
        <translation>CH1</translation>
    </message>
    <message>
        <source>CH2</source>
        <translation>CH2</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>最后应答</source>
        <translation>Last answer</translation>
    </message>
    <message>
        <source>错误率</source>
        <translation>Error rate</translation>
    </message>
    <message>
        <source>站地址:</source>
        <translation>Addresses:</translation>
    </message>
    <message>
        <source>间隔:</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>限值 &quot;%1&quot; 不是温度 (℃)。</source>
        <translation>The limit &quot;%1&quot; is no temperature (℃).</translation>
    </message>
    <message>
        <source>CH%1 的下限必须低于上限。</source>
        <translation>The low limit of CH%1 must be below its high limit.</translation>
    </message>
    <message>
        <source>站地址列表无效: 请输入 1 至 247 的站地址, 例如 1-5,9,17 (0 是广播地址, 所有模块都会应答)。</source>
        <translation>The list of stations is not valid: enter station addresses 1 to 247, such as 1-5,9,17 (0 is the broadcast address, which every module answers).</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>多站监视: 站地址 %1</source>
        <translation>Several stations: addresses %1</translation>
    </message>
    <message>
        <source>总线扫描尚未找到模块: 请先在 &quot;总线扫描...&quot; 中扫描。</source>
        <translation>The bus scan has found no module yet: scan in &quot;Bus scan...&quot; first.</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>answering</translation>
    </message>
    <message>
        <source>传感器故障</source>
        <translation>sensor fault</translation>
    </message>
    <message>
        <source>失败: %1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Fault</translation>
    </message>
    <message>
        <source>记录: 无法写入 %1: %2</source>
        <translation>Recording: cannot write %1: %2</translation>
    </message>
    <message>
        <source>报警: 站 %1 CH%2 高于上限 %3: %4</source>
        <translation>Alarm: station %1 CH%2 above its high limit %3: %4</translation>
    </message>
    <message>
        <source>报警解除: 站 %1 CH%2 回到上限 %3 以内: %4</source>
        <translation>Alarm over: station %1 CH%2 back within its high limit %3: %4</translation>
    </message>
    <message>
        <source>报警: 站 %1 CH%2 低于下限 %3: %4</source>
        <translation>Alarm: station %1 CH%2 below its low limit %3: %4</translation>
    </message>
    <message>
        <source>报警解除: 站 %1 CH%2 回到下限 %3 以内: %4</source>
        <translation>Alarm over: station %1 CH%2 back within its low limit %3: %4</translation>
    </message>
    <message>
        <source>报警: 站 %1 CH%2 变化快于 %3 ℃/分: %4</source>
        <translation>Alarm: station %1 CH%2 changes faster than %3 ℃/min: %4</translation>
    </message>
    <message>
        <source>报警解除: 站 %1 CH%2 变化回到 %3 ℃/分 以内: %4</source>
        <translation>Alarm over: station %1 CH%2 changes within %3 ℃/min again: %4</translation>
    </message>
    <message>
        <source>多站监视已停止</source>
        <translation>Watching several stations stopped</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>记录: 开始记录到 %1</source>
        <translation>Recording: started into %1</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>记录: 已停止, %1, 共 %2 行</source>
        <translation>Recording: stopped, %1, %2 rows in all</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>%1 个站, 第 %2 轮, %3 次读取</source>
        <translation>%1 stations, cycle %2, %3 polls</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>● 记录中: %1, %2 行</source>
        <translation>● Recording: %1, %2 rows</translation>
    </message>
    <message>
        <source>CH%1 变化率 (℃/分)</source>
        <translation>CH%1 rate (℃/min)</translation>
    </message>
    <message>
        <source>变化率 &quot;%1&quot; 必须大于 0 ℃/分。</source>
        <translation>The rate &quot;%1&quot; must be above 0 ℃/min.</translation>
    </message>
</context>
<context>
    <name>TcpStreamTransport</name>
    <message>
        <source>连接 %1</source>
        <translation>Connection %1</translation>
    </message>
    <message>
        <source>%1: 正在连接...</source>
        <translation>%1: connecting...</translation>
    </message>
    <message>
        <source>%1: 已连接</source>
        <translation>%1: connected</translation>
    </message>
    <message>
        <source>%1: %2, %3 s 后重试</source>
        <translation>%1: %2, retrying in %3 s</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: 已关闭</source>
        <translation>%1: closed</translation>
    </message>
    <message>
        <source>%1 s 内未能连接</source>
        <translation>could not connect within %1 s</translation>
    </message>
    <message>
        <source>连接被拒绝 (端口上没有服务)</source>
        <translation>connection refused (nothing listens on the port)</translation>
    </message>
    <message>
        <source>找不到主机 %1</source>
        <translation>host %1 not found</translation>
    </message>
    <message>
        <source>对方关闭了连接</source>
        <translation>the server closed the connection</translation>
    </message>
    <message>
        <source>网络错误 (%1)</source>
        <translation>network error (%1)</translation>
    </message>
    <message>
        <source>连接错误</source>
        <translation>connection error</translation>
    </message>
</context>
<context>
    <name>TestWindow</name>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>测试计划文件 (JSON)</source>
        <translation>Test plan file (JSON)</translation>
    </message>
    <message>
        <source>选择...</source>
        <translation>Choose...</translation>
    </message>
    <message>
        <source>记录中的测试台名称; 空: 主机名</source>
        <translation>The rig&apos;s name in the records; empty: the host name</translation>
    </message>
    <message>
        <source>记录保存的位置: sqlite:///路径 或文件路径; 空: 默认的文件</source>
        <translation>Where the records are kept: sqlite:///PATH or a file path; empty: the default file</translation>
    </message>
    <message>
        <source>新模块应答时自动开始</source>
        <translation>Start when a new module answers</translation>
    </message>
    <message>
        <source>测试结束后询问模块ID, 另一个ID应答或串口重新连接时开始下一个</source>
        <translation>After a run, ask for the module id; start the next run when another id answers or the port is back</translation>
    </message>
    <message>
        <source>每次的报告存入文件夹:</source>
        <translation>Save each report in folder:</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>保存报告 PDF...</source>
        <translation>Save report PDF...</translation>
    </message>
    <message>
        <source>测试记录...</source>
        <translation>Test records...</translation>
    </message>
    <message>
        <source>重新保存记录</source>
        <translation>Save records again</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>测量值</source>
        <translation>Measured</translation>
    </message>
    <message>
        <source>限值</source>
        <translation>Limits</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>测试计划:</source>
        <translation>Plan:</translation>
    </message>
    <message>
        <source>测试台:</source>
        <translation>Rig:</translation>
    </message>
    <message>
        <source>记录:</source>
        <translation>Records:</translation>
    </message>
    <message>
        <source>下一个模块</source>
        <translation>Next module</translation>
    </message>
    <message>
        <source>通过 %1    失败 %2    中止 %3</source>
        <translation>Passed %1    Failed %2    Aborted %3</translation>
    </message>
    <message>
        <source>测试计划</source>
        <translation>Test plan</translation>
    </message>
    <message>
        <source>测试计划 (*.json);;所有文件 (*)</source>
        <translation>Test plans (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>报告文件夹</source>
        <translation>Report folder</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>报告文件夹 &quot;%1&quot; 不存在</source>
        <translation>The report folder &quot;%1&quot; does not exist</translation>
    </message>
    <message>
        <source>正在停止...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>请选择测试计划文件</source>
        <translation>Choose a test plan file</translation>
    </message>
    <message>
        <source>测试计划无法读取: %1</source>
        <translation>The test plan cannot be read: %1</translation>
    </message>
    <message>
        <source>测试计划被拒绝, 未发送任何数据: %1</source>
        <translation>The test plan was refused, nothing sent: %1</translation>
    </message>
    <message>
        <source>地址 0 会到达总线上的每个模块; 只有写明 &quot;broadcast&quot;: true 的测试计划可在地址 0 运行</source>
        <translation>Address 0 reaches every module on the bus; only a plan with &quot;broadcast&quot;: true runs there</translation>
    </message>
    <message>
        <source>记录无法打开 (%1): %2</source>
        <translation>The records cannot be opened (%1): %2</translation>
    </message>
    <message>
        <source>等待下一个模块: 站地址 %1 上另一个ID应答, 或按 &quot;下一个模块&quot;</source>
        <translation>Waiting for the next module: another id at address %1, or press &quot;Next module&quot;</translation>
    </message>
    <message>
        <source>测试中...</source>
        <translation>Testing...</translation>
    </message>
    <message>
        <source>%1: 模块 %2, %3</source>
        <translation>%1: module %2, %3</translation>
    </message>
    <message>
        <source>测试 &quot;%1&quot; 开始</source>
        <translation>Test &quot;%1&quot; started</translation>
    </message>
    <message>
        <source>✗ 中止</source>
        <translation>✗ aborted</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>PASS</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>FAIL</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>STOPPED</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>ABORTED</translation>
    </message>
    <message>
        <source>测试 &quot;%1&quot;: 模块 %2 %3 %4</source>
        <translation>Test &quot;%1&quot;: module %2 %3 %4</translation>
    </message>
    <message>
        <source>正在保存记录 %1...</source>
        <translation>Saving record %1...</translation>
    </message>
    <message>
        <source>记录 %1 已保存在 %2</source>
        <translation>Record %1 saved in %2</translation>
    </message>
    <message>
        <source>记录 %1 未能保存在 %2: %3。未保存的记录 %4 条留在本窗口, 可重新保存。</source>
        <translation>Record %1 was NOT saved in %2: %3. %4 unsaved records are kept in this window and can be saved again.</translation>
    </message>
    <message>
        <source>测试记录 %1 未能保存: %2</source>
        <translation>Test record %1 was not saved: %2</translation>
    </message>
    <message>
        <source>报告未能写入 %1: %2</source>
        <translation>The report was not written to %1: %2</translation>
    </message>
    <message>
        <source>报告已写入 %1</source>
        <translation>Report written to %1</translation>
    </message>
    <message>
        <source>保存报告 PDF</source>
        <translation>Save report PDF</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>postgresql:// 数据库的密码在此文件的第一行; 空: PGPASSWORD 或 ~/.pgpass。只保存文件的路径</source>
        <translation>The password of a postgresql:// database is this file's first line; empty: PGPASSWORD or ~/.pgpass. Only the file's path is saved</translation>
    </message>
    <message>
        <source>密码文件:</source>
        <translation>Password file:</translation>
    </message>
    <message>
        <source>记录 %1 暂存在本机, 数据库 %2 恢复后发送。</source>
        <translation>Record %1 is held on this computer and goes to %2 once the database is back.</translation>
    </message>
</context>
<context>
    <name>TrendWindow</name>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>5 分钟</source>
        <translation>5 minutes</translation>
    </message>
    <message>
        <source>15 分钟</source>
        <translation>15 minutes</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>6 小时</source>
        <translation>6 hours</translation>
    </message>
    <message>
        <source>24 小时</source>
        <translation>24 hours</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>回到实时</source>
        <translation>Back to live</translation>
    </message>
    <message>
        <source>跨度:</source>
        <translation>Span:</translation>
    </message>
    <message>
        <source>重置统计</source>
        <translation>Reset statistics</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>已暂停 (缩放或平移中)</source>
        <translation>Paused (zoomed or panned)</translation>
    </message>
    <message>
        <source>最小 %1  最大 %2  平均 %3  标准差 %4  (%5 个读数, %6 个间断)</source>
        <translation>min %1  max %2  mean %3  std dev %4  (%5 readings, %6 gaps)</translation>
    </message>
</context>
<context>
    <name>UserFileError</name>
    <message>
        <source>设备上没有空间</source>
        <translation>No space left on device</translation>
    </message>
    <message>
        <source>超出磁盘限额</source>
        <translation>Disk quota exceeded</translation>
    </message>
    <message>
        <source>文件过大</source>
        <translation>File too large</translation>
    </message>
    <message>
        <source>输入/输出错误</source>
        <translation>Input/output error</translation>
    </message>
    <message>
        <source>权限不够</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>不允许的操作</source>
        <translation>Operation not permitted</translation>
    </message>
    <message>
        <source>只读文件系统</source>
        <translation>Read-only file system</translation>
    </message>
    <message>
        <source>没有那个文件或目录</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>不是目录</source>
        <translation>Not a directory</translation>
    </message>
    <message>
        <source>是一个目录</source>
        <translation>Is a directory</translation>
    </message>
    <message>
        <source>文件名过长</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <source>符号连接的层数过多</source>
        <translation>Too many levels of symbolic links</translation>
    </message>
    <message>
        <source>设备或资源忙</source>
        <translation>Device or resource busy</translation>
    </message>
    <message>
        <source>打开的文件过多</source>
        <translation>Too many open files</translation>
    </message>
    <message>
        <source>无法分配内存</source>
        <translation>Cannot allocate memory</translation>
    </message>
    <message>
        <source>无效的跨设备链接</source>
        <translation>Invalid cross-device link</translation>
    </message>
    <message>
        <source>文本文件忙</source>
        <translation>Text file busy</translation>
    </message>
    <message>
        <source>文件夹, 不是普通文件</source>
        <translation>a folder, not a regular file</translation>
    </message>
    <message>
        <source>命名管道, 不是普通文件</source>
        <translation>a named pipe, not a regular file</translation>
    </message>
    <message>
        <source>设备, 不是普通文件</source>
        <translation>a device, not a regular file</translation>
    </message>
    <message>
        <source>套接字, 不是普通文件</source>
        <translation>a socket, not a regular file</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>指向不存在的文件的链接</source>
        <translation>a link to nothing</translation>
    </message>
    <message>
        <source>大于 %1 的上限</source>
        <translation>larger than the limit of %1</translation>
    </message>
    <message>
        <source>字节</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>系统错误 %1</source>
        <translation>system error %1</translation>
    </message>
</context>
<context>
    <name>UserTexts</name>
    <message>
        <source> ... (共 %1 字节)</source>
        <translation> ... (%1 bytes in all)</translation>
    </message>
    <message>
        <source>%1 到 %2</source>
        <translation>%1 to %2</translation>
    </message>
    <message>
        <source>%1 之一</source>
        <translation>one of %1</translation>
    </message>
    <message>
        <source>数组</source>
        <translation>an array</translation>
    </message>
    <message>
        <source>对象</source>
        <translation>an object</translation>
    </message>
    <message>
        <source>缺少</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>不是有效的 JSON: %1, 在第 %2 字节</source>
        <translation>not valid JSON: %1 at byte %2</translation>
    </message>
    <message>
        <source>不是配置文件: JSON 不是对象</source>
        <translation>not a profile: the JSON is not an object</translation>
    </message>
    <message>
        <source>为 %1; 本软件读取版本 %2</source>
        <translation>is %1; this tool reads version %2</translation>
    </message>
    <message>
        <source>为 %1, 不是 &quot;%2&quot;</source>
        <translation>is %1, not &quot;%2&quot;</translation>
    </message>
    <message>
        <source>为 %1; 必须是 0 到 %2</source>
        <translation>is %1; must be 0 to %2</translation>
    </message>
    <message>
        <source>不是配置文件的字段</source>
        <translation>is no field of a profile</translation>
    </message>
    <message>
        <source>为 %1; 必须是对象</source>
        <translation>is %1; must be an object</translation>
    </message>
    <message>
        <source>不含任何设置</source>
        <translation>holds no setting</translation>
    </message>
    <message>
        <source>不是配置文件中的设置</source>
        <translation>is no setting of a profile</translation>
    </message>
    <message>
        <source>为 %1; 必须是 %2</source>
        <translation>is %1; must be %2</translation>
    </message>
</context>
<context>
    <name>ValueCodec</name>
    <message>
        <source>错误</source>
        <translation>Fault</translation>
    </message>
</context>
<context>
    <name>WatchTools</name>
    <message>
        <source>连续读取</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>一次读取两个通道 (%1), 按所选间隔反复读取</source>
        <translation>Reads both channels at once (%1), again and again at the chosen interval</translation>
    </message>
    <message>
        <source>读取间隔; 0 s: 线路允许的最快速度</source>
        <translation>Interval between reads; 0 s: as fast as the line allows</translation>
    </message>
    <message>
        <source>只记录错误</source>
        <translation>Errors only</translation>
    </message>
    <message>
        <source>连续读取时, 监视框只记录失败的读取</source>
        <translation>While reading continuously, the monitor shows only the failed reads</translation>
    </message>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>记录...</source>
        <translation>Record...</translation>
    </message>
    <message>
        <source>断开: 连续读取已停止</source>
        <translation>Lost: continuous reading stopped</translation>
    </message>
    <message>
        <source>CH%1 偏移 %2</source>
        <translation>CH%1 offset %2</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>记录已停止, 无法写入 %1: %2</source>
        <translation>Recording stopped, cannot write %1: %2</translation>
    </message>
    <message>
        <source>把连续读取的每次结果记录到 CSV 文件</source>
        <translation>Records every result of the continuous reading into a CSV file</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>● 记录中: %1, %2 行</source>
        <translation>● Recording: %1, %2 rows</translation>
    </message>
    <message>
        <source>记录: 开始记录到 %1</source>
        <translation>Recording: started into %1</translation>
    </message>
    <message>
        <source>记录: 已停止, %1, 共 %2 行</source>
        <translation>Recording: stopped, %1, %2 rows in all</translation>
    </message>
    <message>
        <source>记录已停止: 记录文件 %1 已被删除</source>
        <translation>Recording stopped: the recording file %1 was deleted</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>发送: <byte value="xd"/>
</source>
        <translation>Sent: <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>接收: <byte value="xd"/>
</source>
        <translation>Received: <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>KT60 调试软件 %1</source>
        <translation>KT60 Tool %1</translation>
    </message>
    <message>
        <source>响应超时...</source>
        <translation>Response timeout...</translation>
    </message>
    <message>
        <source>重置统计</source>
        <translation>Reset statistics</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh ports</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>丢弃: </source>
        <translation>Dropped: </translation>
    </message>
    <message>
        <source>迟到: (超时后到达, 未采用)<byte value="xd"/>
</source>
        <translation>Late: (came after the timeout, not used)<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>不支持波特率 %1</source>
        <translation>The rate %1 is not supported</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>超时: %1 ms 内无回复</source>
        <translation>Timeout: no reply within %1 ms</translation>
    </message>
    <message>
        <source>错误: 回复不完整或CRC校验错误<byte value="xd"/>
</source>
        <translation>Error: reply incomplete or its CRC wrong<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>异常: %1 %2<byte value="xd"/>
</source>
        <translation>Exception: %1 %2<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>拒绝: 站地址 %1 的回复, 请求的是站地址 %2<byte value="xd"/>
</source>
        <translation>Refused: a reply from station %1, the request was to station %2<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>拒绝: 功能码或长度与请求不符<byte value="xd"/>
</source>
        <translation>Refused: function code or length does not match the request<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>断开: 请求未完成, 串口的设备已断开</source>
        <translation>Lost: request not finished, the device of the port is gone</translation>
    </message>
    <message>
        <source>取消: 请求未完成, 串口已关闭</source>
        <translation>Cancelled: request not finished, the port was closed</translation>
    </message>
    <message>
        <source>忙: 等待的请求已达 %1 个, 此请求未发送</source>
        <translation>Busy: %1 requests are waiting already, this one was not sent</translation>
    </message>
    <message>
        <source>断开: COM%1 (%2) 的设备已断开, 重新连接后将自动打开</source>
        <translation>Lost: the device of COM%1 (%2) is gone; it is opened again when it comes back</translation>
    </message>
    <message>
        <source>重连: 已重新打开 COM%1 (%2), 波特率 %3</source>
        <translation>Reopened: COM%1 (%2) at %3 bit/s</translation>
    </message>
    <message>
        <source>无法打开 COM%1 (%2): </source>
        <translation>Cannot open COM%1 (%2): </translation>
    </message>
    <message>
        <source>未映射</source>
        <translation>not mapped</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>the device does not exist</translation>
    </message>
    <message>
        <source>串口正被其他程序使用</source>
        <translation>another program is using the port</translation>
    </message>
    <message>
        <source>没有权限。请把用户加入 dialout 组:<byte value="xd"/>
sudo usermod -aG dialout &quot;$USER&quot;<byte value="xd"/>
然后注销并重新登录。</source>
        <translation>permission denied. Add the user to the dialout group:<byte value="xd"/>
sudo usermod -aG dialout &quot;$USER&quot;<byte value="xd"/>
then log out and in again.</translation>
    </message>
    <message>
        <source>打开失败</source>
        <translation>opening failed</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>保存到文件...</source>
        <translation>Save to file...</translation>
    </message>
    <message>
        <source>文本文件 (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>显示时间</source>
        <translation>Show times</translation>
    </message>
    <message>
        <source>响应超时</source>
        <translation>Response timeout</translation>
    </message>
    <message>
        <source>等待回复的时间 (ms):</source>
        <translation>Time to wait for a reply (ms):</translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Trying: COM-%1, rate = %2</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>收到: <byte value="xd"/>
    </source>
        <translation>Answer: <byte value="xd"/>
    </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Scan finished!</translation>
    </message>
    <message>
        <source>KT60 调试软件</source>
        <translation>KT60 Tool</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 is not supported</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Auto-detect</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址(0~255)
1~247为模块的站地址, 0为任一模块都应答的地址(只接一个模块时用)</source>
        <translation>Station address of the device to configure (0~255)
1~247 is a module&apos;s own address; every module answers 0 (for one module on the line only)</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>在COM1至COM16上以各波特率查找模块</source>
        <translation>Look for a module on COM1 to COM16 at every rate</translation>
    </message>
    <message>
        <source>实时温度(℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>读取所有</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>偏移值设置</source>
        <translation>Offsets</translation>
    </message>
    <message>
        <source>设置范围为(-12.8~12.7)</source>
        <translation>Range (-12.8~12.7)</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>设置所有</source>
        <translation>Set all</translation>
    </message>
    <message>
        <source>硬件随机编号</source>
        <translation>Hardware random id</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>可设置为物理量或AD值显示</source>
        <translation>Can be set to show the physical value or the AD value</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC does not support 1.5; use 2.0 stop bits to test</translation>
    </message>
    <message>
        <source>传感器类型设置</source>
        <translation>Sensor types</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>读取CH1</source>
        <translation>Read CH1</translation>
    </message>
    <message>
        <source>读取CH2</source>
        <translation>Read CH2</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率<byte value="xd"/>
自动查找功能只能接一个设备<byte value="xd"/>
</source>
        <translation>This program does not support 43000 bit/s<byte value="xd"/>
Auto-detect needs a single device on the line<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>语言将在下次启动时生效。</source>
        <translation>The language takes effect at the next start.</translation>
    </message>
    <message>
        <source>无法保存设置, 语言未改变。</source>
        <translation>The settings cannot be saved; the language stays as it was.</translation>
    </message>
    <message>
        <source>总线扫描...</source>
        <translation>Bus scan...</translation>
    </message>
    <message>
        <source>站地址 %1 已填入地址框</source>
        <translation>Address %1 put into the address box</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>检测已停止, 串口已关闭</source>
        <translation>Scan stopped, the port is closed</translation>
    </message>
    <message>
        <source>, 校验位 = %1, 停止位 = %2</source>
        <translation>, parity = %1, stop bits = %2</translation>
    </message>
    <message>
        <source>收到的数据不是有效的回复 (CRC 错误): 线上可能接有多个模块, 它们同时应答了地址 0 的查询。请打开串口, 用 工具 → &quot;总线扫描...&quot; 逐个站地址查找。</source>
        <translation>The data received is no valid reply (CRC error): there may be several modules on the line, all answering the query to address 0 at once. Open the port and use Tools → &quot;Bus scan...&quot; to look at each address in turn.</translation>
    </message>
    <message>
        <source>回复中没有站地址寄存器, 地址框未改</source>
        <translation>The reply holds no station address register; the address box is unchanged</translation>
    </message>
    <message>
        <source>模块的站地址寄存器为 %1, 不是 1~247 的站地址, 地址框未改</source>
        <translation>The module&apos;s station address register is %1, not an address of 1~247; the address box is unchanged</translation>
    </message>
    <message>
        <source>模块的站地址为 %1, 已填入地址框</source>
        <translation>The module&apos;s station address is %1, put into the address box</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2</source>
        <translation>Tried: COM-%1, rate = %2</translation>
    </message>
    <message>
        <source>同时尝试校验位</source>
        <translation>Try parity too</translation>
    </message>
    <message>
        <source>每个串口的各波特率再以其他校验位 (None, Even, Odd) 和停止位 (1, 2) 各试一遍</source>
        <translation>Try every rate of each port again with the other parities (None, Even, Odd) and stop bits (1, 2)</translation>
    </message>
    <message>
        <source>读取全部</source>
        <translation>Read ALL</translation>
    </message>
    <message>
        <source>读取温度、偏移值、ID、站地址、波特率、校验和停止位</source>
        <translation>Read everything: temperatures, offsets, id, station address, rate, parity and stop bits</translation>
    </message>
    <message>
        <source>停止位 (不支持1.5位)</source>
        <translation>Stop bits (1.5 is not supported)</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>线上可能接有多个模块, 它们同时应答了地址 0 的请求。请在地址框填入模块的站地址, 或用 工具 → &quot;总线扫描...&quot; 逐个站地址查找。</source>
        <translation>Several modules may be on the line, all answering the request to address 0 at once. Enter the module&apos;s station address, or find them one address after another with Tools → &quot;Bus scan...&quot;.</translation>
    </message>
    <message>
        <source>不是串口设备</source>
        <translation>not a serial device</translation>
    </message>
    <message>
        <source>未发现模块。</source>
        <translation>No module found. </translation>
    </message>
    <message>
        <source>可勾选&quot;同时尝试校验位&quot;</source>
        <translation>tick &quot;Try parity too&quot;</translation>
    </message>
    <message>
        <source>网络端口...</source>
        <translation>Network port...</translation>
    </message>
    <message>
        <source>删除网络端口</source>
        <translation>Remove network port</translation>
    </message>
    <message>
        <source>无法连接 %1: %2</source>
        <translation>Cannot connect to %1: %2</translation>
    </message>
    <message>
        <source>连接 %1: 连接已断开 (%2), 将自动重新连接</source>
        <translation>Connection %1: lost (%2); connecting again by itself</translation>
    </message>
    <message>
        <source>原因不明</source>
        <translation>reason unknown</translation>
    </message>
    <message>
        <source>连接 %1: 已重新连接 (%2)</source>
        <translation>Connection %1: connected again (%2)</translation>
    </message>
    <message>
        <source>请先关闭端口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>连接 %1: 正在连接 %2 ...</source>
        <translation>Connection %1: connecting to %2 ...</translation>
    </message>
    <message>
        <source>连接 %1: %2</source>
        <translation>Connection %1: %2</translation>
    </message>
    <message>
        <source>%1 (线路设置在服务器一侧), 站地址 0</source>
        <translation>%1 (line settings on the server&apos;s side), address 0</translation>
    </message>
    <message>
        <source>%1 (线路设置在网关一侧), 站地址 %2</source>
        <translation>%1 (line settings on the gateway&apos;s side), address %2</translation>
    </message>
    <message>
        <source>%1, 波特率 = %2</source>
        <translation>%1, rate = %2</translation>
    </message>
    <message>
        <source>开始检测: </source>
        <translation>Trying: </translation>
    </message>
    <message>
        <source>完成检测: </source>
        <translation>Tried: </translation>
    </message>
    <message>
        <source>收到的数据不是模块的有效回复 (%1), 继续检测</source>
        <translation>The data received is no valid reply of the module (%1); the scan goes on</translation>
    </message>
    <message>
        <source>多站监视...</source>
        <translation>Several stations...</translation>
    </message>
    <message>
        <source>测试...</source>
        <translation>Test...</translation>
    </message>
    <message>
        <source>测试记录...</source>
        <translation>Test records...</translation>
    </message>
    <message>
        <source>未发现模块。服务器一侧的波特率、校验位和停止位须与模块一致; 通过 Modbus TCP 网关时, 检测只询问地址框的站地址, 可用 工具 → &quot;总线扫描...&quot; 逐个站地址查找。</source>
        <translation>No module found. The rate, parity and stop bits on the server&apos;s side must match the module&apos;s; through a Modbus TCP gateway the scan asks only the address in the address box: use Tools → &quot;Bus scan...&quot; to look at each address in turn.</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>KT60 温度变送模块调试软件 Corvane</source>
        <translation>KT60 Temperature Transmitter Tool Corvane</translation>
    </message>
</context>
</TS>
