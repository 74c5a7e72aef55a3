/*
 * Shows what the listener hears as a table with one row per station, and passes the same exchanges
 * on to a trend and a CSV recording. exchangeHeard is the entry: it refreshes the row from the
 * decoder's station state, adds a trend point if the exchange concerns the trend's station, writes
 * a record row while a recording runs and ends with the status line. The trend window draws from
 * m_trendData, which this window owns, so points gather whether or not the trend is open.
 */
#include "listenwindow.h"

#include "heardtext.h"
#include "moduleregisters.h"
#include "pollrecord.h"
#include "trendwindow.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr quint16 kCh1 = registerNumber(ModuleRegister::Channel1);
constexpr quint16 kCh2 = registerNumber(ModuleRegister::Channel2);

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ListenWindow::ListenWindow(const BusListener *listener, QWidget *parent)
    : QWidget(parent, Qt::Window), m_listener(listener)
{
    setObjectName(QStringLiteral("ListenWindow"));
    setWindowTitle(tr("监听"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblListenStatus"));
    m_table = new QTableWidget(0, Columns, this);
    m_table->setObjectName(QStringLiteral("tblStations"));
    m_table->setHorizontalHeaderLabels({tr("站号"), tr("CH1"), tr("CH2"), tr("其他寄存器"), tr("轮询间隔 (ms)"),
                                        tr("错误率"), tr("请求"), tr("应答"), tr("异常"), tr("超时")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(Others, QHeaderView::Stretch);
    m_record = new QPushButton(tr("记录..."), this);
    m_record->setObjectName(QStringLiteral("cmdListenRecord"));
    m_trendButton = new QPushButton(tr("趋势图"), this);
    m_trendButton->setObjectName(QStringLiteral("cmdListenTrend"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_record);
    buttons->addWidget(m_trendButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    resize(760, 320);

    connect(m_record, &QPushButton::clicked, this, [this] {
        if (isRecording())
            stopRecording();
        else
            chooseRecordFile();
    });
    connect(m_trendButton, &QPushButton::clicked, this, &ListenWindow::showTrend);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem *> chosen = m_table->selectedItems();
        if (chosen.isEmpty())
            return;
        const int station = m_table->item(chosen.first()->row(), Station)->text().toInt();
        // Points of two stations must not share one line, so a change of station empties the data.
        // Choosing the same station again keeps it, and an empty selection has returned above
        // without touching the trend.
        if (station != m_trendStation) {
            m_trendStation = station;
            m_trendData.clear();
            if (m_trend)
                m_trend->dataChanged();
        }
    });
    updateStatus();
}

ListenWindow::~ListenWindow()
{
    stopRecording();
    // The trend window has no parent and points to m_trendData, so it must be gone before the
    // members are destroyed.
    delete m_trend.data();
}

int ListenWindow::rowOf(int station) const
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, Station)->text().toInt() == station)
            return row;
    }
    return -1;
}

void ListenWindow::exchangeHeard(const BusExchange &exchange, const QVector<quint16> &changed)
{
    const int station = exchange.station();
    // Modbus stations have the addresses 1 to 247; an exchange with another one, such as the
    // broadcast address 0, gets no row, no count and no record.
    if (station < 1 || station > 247)
        return;
    ++m_exchanges;
    updateRow(station);
    // Taken after updateRow, so it includes filling the table: a last byte at 5000000 µs and a
    // clock at 5003200 give 3200. Without a reply or changed registers the earlier figure stays.
    if (!exchange.reply.bytes.isEmpty() && !changed.isEmpty())
        m_lastLatencyUs = m_listener->nowUs() - exchange.reply.lastUs;

    if (m_trendStation == 0)
        m_trendStation = station;
    const bool readsChannels = changed.contains(kCh1) || changed.contains(kCh2);
    const bool failed = exchange.outcome == BusExchange::Outcome::Exception
                        || exchange.outcome == BusExchange::Outcome::NoReply;
    if (station == m_trendStation && (readsChannels || failed)) {
        // A failed exchange of the station is a gap in its line.
        ChannelReading ch[2];
        if (readsChannels) {
            const BusDecoder::Station *s = m_listener->decoder().station(station);
            for (int i = 0; i < 2; ++i) {
                const quint16 reg = i == 0 ? kCh1 : kCh2;
                // A channel not in changed keeps its default reading; with CH1 alone there, ch[1]
                // stays as constructed.
                if (changed.contains(reg))
                    ch[i] = ChannelReading::fromRegister(s->registers.value(reg).word);
            }
        }
        // The point stands at the end of the request, so an exchange without a reply has a time
        // too: a lastUs of 1250400 is 1250 ms after wallStartMs.
        m_trendData.append(m_listener->wallStartMs() + exchange.request.lastUs / 1000, ch[0], ch[1]);
        if (m_trend)
            m_trend->dataChanged();
    }
    if (m_recorder.isOpen()) {
        const HeardExchange h =
            HeardExchange::of(exchange, m_listener->decoder(), changed, m_listener->wallStartMs());
        if (!m_recorder.writeRow(h)) {
            // The reason is fetched before stopRecording closes the recorder and updates the
            // status line, which then shows it.
            m_recordError = m_recorder.error().reason();
            stopRecording();
        }
    }
    updateStatus();
}

void ListenWindow::lineLost()
{
    m_trendData.breakLine();
    updateStatus();
}

void ListenWindow::updateRow(int station)
{
    const BusDecoder::Station *s = m_listener->decoder().station(station);
    if (!s)
        return;
    int row = rowOf(station);
    if (row < 0) {
        // In the order of the station numbers.
        row = 0;
        // With rows for 1, 5 and 9, station 7 stops at row 2 and pushes 9 down.
        while (row < m_table->rowCount() && m_table->item(row, Station)->text().toInt() < station)
            ++row;
        m_table->insertRow(row);
        // Each cell gets an item here, since item() returns null for a cell without one, and rowOf
        // and the code below use it unchecked.
        for (int c = 0; c < Columns; ++c)
            m_table->setItem(row, c, new QTableWidgetItem);
        m_table->item(row, Station)->setText(QString::number(station));
    }
    // A register not yet heard gives an empty cell, not a zero.
    const auto text = [&](quint16 reg) {
        const auto it = s->registers.constFind(reg);
        return it == s->registers.cend() ? QString() : BusDecoder::valueText(reg, it->word);
    };
    m_table->item(row, Ch1)->setText(text(kCh1));
    m_table->item(row, Ch2)->setText(text(kCh2));
    QStringList others;
    for (auto it = s->registers.cbegin(); it != s->registers.cend(); ++it) {
        if (it.key() == kCh1 || it.key() == kCh2)
            continue;
        // The arrow marks a register flagged as written. One arg call fills all three places, so a
        // percent sign in a value can't be taken for a marker.
        others << QStringLiteral("%1%2 %3")
                      .arg(HeardExchange::registerName(it.key()), it->written ? QStringLiteral(" ←") : QString(),
                           BusDecoder::valueText(it.key(), it->word));
    }
    m_table->item(row, Others)->setText(others.join(QStringLiteral(", ")));
    const qint64 poll = s->pollIntervalUs();
    // A negative interval leaves the cell empty; 1000500 µs shows as 1000.5.
    m_table->item(row, PollInterval)->setText(poll >= 0 ? QString::number(poll / 1000.0, 'f', 1) : QString());
    m_table->item(row, ErrorRate)->setText(QStringLiteral("%1%").arg(s->errorRate() * 100.0, 0, 'f', 1));
    m_table->item(row, Requests)->setText(QString::number(s->requests));
    m_table->item(row, Answered)->setText(QString::number(s->answered));
    m_table->item(row, Exceptions)->setText(QString::number(s->exceptions));
    m_table->item(row, NoReply)->setText(QString::number(s->noReply));
}

QString ListenWindow::statusText() const
{
    return m_status->text();
}

void ListenWindow::updateStatus()
{
    QString text = tr("只听不发: %1; 听到 %2 个交换, %3 字节; 发送 0 字节")
                       .arg(m_listener->portText())
                       .arg(m_exchanges)
                       .arg(m_listener->bytesHeard());
    if (!m_listener->isOpen() && !m_listener->portText().isEmpty())
        text += tr("; 端口已断开, 等待恢复");
    if (m_recorder.isOpen())
        text += tr("; 记录中: %1 (%2 行)").arg(m_recorder.path()).arg(m_recorder.rows());
    else if (!m_recordError.isEmpty())
        text += tr("; 记录已停止: %1").arg(m_recordError);
    m_status->setText(text);
}

void ListenWindow::chooseRecordFile()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("记录到"), QString(), tr("CSV 文件 (*.csv)"));
    if (!path.isEmpty())
        startRecording(path);
}

bool ListenWindow::startRecording(const QString &path)
{
    // A recording still running ends here, even if the new file then fails to open.
    stopRecording();
    m_recordError.clear();
    const bool ok = m_recorder.open(path, QStringLiteral("kt60tool " KT60_VERSION), nowMs(), m_listener->lineText());
    if (!ok)
        m_recordError = m_recorder.error().reason();
    m_record->setText(ok ? tr("停止记录") : tr("记录..."));
    updateStatus();
    return ok;
}

void ListenWindow::stopRecording()
{
    // Callers need not check first: without a recording nothing changes. m_recordError is left
    // alone, so the reason for a failed write outlives the stop.
    if (!m_recorder.isOpen())
        return;
    m_recorder.close();
    m_record->setText(tr("记录..."));
    updateStatus();
}

void ListenWindow::showTrend()
{
    // Closing the trend window deletes it and clears the QPointer, so the next call makes a new
    // one, which starts with the points still in m_trendData.
    if (!m_trend) {
        m_trend = new TrendWindow(&m_trendData, [] { return nowMs(); });
        m_trend->setAttribute(Qt::WA_DeleteOnClose);
        m_trend->setWindowTitle(tr("趋势图: 站 %1 (监听)").arg(m_trendStation));
    }
    m_trend->show();
    m_trend->raise();
}
