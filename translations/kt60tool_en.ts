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
    <name>ModbusMaster</name>
    <message>
        <source> ... (共 %1 字节)</source>
        <translation> ... (%1 bytes in all)</translation>
    </message>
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
    <name>ValueCodec</name>
    <message>
        <source>错误</source>
        <translation>Fault</translation>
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
        <source>完成检测: COM-%1, 波特率 = %2, </source>
        <translation>Tried: COM-%1, rate = %2, </translation>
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
        <source>不支持1.5位</source>
        <translation>1.5 stop bits are not supported</translation>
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
