/*
 * Reads a fixed set of values from the module in one go. start() forms the requests from the rows
 * of the read buttons, clears the boxes they fill and hands them to a ReadAllRun, which submits
 * them through Commissioning. Failures are collected as the results come in, and finish() logs the
 * totals and emits done. Apart from this, the id box gets a tooltip with its number in
 * hexadecimal.
 */
#include "readall.h"

#include "commissioning.h"
#include "frame.h"
#include "commissioningwindow.h"
#include "modbusrequest.h"
#include "readallrun.h"
#include "registermap.h"
#include "request.h"
#include "valuecodec.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// What a read row is to the user: the title of its button's panel.
QString panelTitle(QWidget *window, const QString &button)
{
    // Works when the button sits directly in a group box; a button that is missing or has another
    // parent is shown by its object name instead.
    const auto *b = window->findChild<QPushButton *>(button);
    const auto *panel = b ? qobject_cast<const QGroupBox *>(b->parentWidget()) : nullptr;
    return panel ? panel->title() : button;
}

} // namespace

ReadAll::ReadAll(Commissioning *commissioning)
    : QObject(commissioning), m_commissioning(commissioning)
{
    // The window's widgets must exist by now: they are found by object name, and the pointers are
    // used without a check.
    QWidget *window = commissioning->window()->widget();
    m_id = window->findChild<QLineEdit *>(QStringLiteral("random_ID"));
    m_button = window->findChild<QPushButton *>(QStringLiteral("cmdReadAll"));
    // The tooltip as designed, kept so that each hint is built from it and not added to the hint
    // before.
    m_idHint = m_id->toolTip();
    m_run = new ReadAllRun(
        [this](const ModbusRequest &request, ReadAllRun::ResultDone done) {
            m_commissioning->submit(request, std::move(done));
        },
        this);
    // textChanged also fires when code fills the box, so the hint follows values read from the
    // module as well as typed ones.
    connect(m_id, &QLineEdit::textChanged, this, &ReadAll::showIdHint);
}

const QStringList &ReadAll::buttons()
{
    // Both channels, both offsets, the id, the station address and the line
    // settings; then the hidden panels' registers.
    static const QStringList kButtons = {
        QStringLiteral("Command12"), QStringLiteral("Command22"), QStringLiteral("Command36"),
        QStringLiteral("Command20"), QStringLiteral("Command7"),  QStringLiteral("Command55"),
        QStringLiteral("Command65"), QStringLiteral("Command25"), QStringLiteral("Command11"),
    };
    return kButtons;
}

void ReadAll::start()
{
    CommissioningWindow *window = m_commissioning->window();
    if (isRunning() || window->isScanning())
        return;
    if (!m_commissioning->portOpen()) {
        window->showMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
        return;
    }
    // Every request is formed before any box changes, so that a refused
    // station address costs the user none of the values on screen.
    QVector<QPair<const ReadOperation *, QString>> requests;
    for (const QString &button : buttons()) {
        // A button without a row in the table is passed over and does not stop the others.
        const ReadOperation *row = findReadOperation(button);
        if (!row)
            continue;
        const Composition c = composeRead(*row, window->inputs());
        if (!c.ok) {
            window->showMessage(c.message, QString(), QMessageBox::Information);
            return;
        }
        requests.append({row, c.request});
    }
    QVector<ReadAllRun::Read> reads;
    for (const auto &[row, text] : requests) {
        // Blanked before the requests go out, so that a read that fails does not leave an old
        // value looking like a new one.
        for (const Assignment &a : row->blanked)
            window->applyAssignment(a);
        std::optional<ModbusRequest> asked = ModbusRequest::fromRtuFrame(CompleteRequest(text));
        if (!asked)
            continue;
        ModbusRequest r = *asked;
        r.completion = ModbusRequest::Completion::Immediate;
        // The read carries the button's name, from which panelTitle() finds the words for the user
        // if it fails.
        reads.append({row->button, r, false, ModbusResult()});
    }
    m_failures.clear();
    // Stays disabled until finish(), which the run calls at its end; the returns above come before
    // this and leave it enabled.
    m_button->setEnabled(false);
    m_run->start(
        reads, ReadAllRun::Order::AllAtOnce,
        [this, window](int i) {
            const ReadAllRun::Read &read = m_run->reads().at(i);
            if (!read.result.ok())
                m_failures << panelTitle(window->widget(), read.name) + QStringLiteral(" (")
                                  + Commissioning::outcomeText(read.result) + QLatin1Char(')');
        },
        [this] { finish(); });
}

void ReadAll::finish()
{
    CommissioningWindow *window = m_commissioning->window();
    const int failed = m_run->failed();
    const int succeeded = m_run->succeeded();
    m_button->setEnabled(true);
    if (failed == 0) {
        window->AppendMonitor(tr("读取全部: %1 项全部成功").arg(succeeded));
    } else {
        window->AppendMonitor(tr("读取全部: %1 项成功, %2 项失败: %3")
                                  .arg(succeeded)
                                  .arg(failed)
                                  .arg(m_failures.join(QStringLiteral(", "))));
    }
    emit done(succeeded, failed);
}

// Text that is not a whole number from 0 to 65535, an empty box included, brings the plain tooltip
// back. The number is padded to four digits: 255 becomes "ff", then "FF", and is shown as
// (0x00FF).
void ReadAll::showIdHint()
{
    int id = 0;
    if (parseWholeNumber(m_id->text(), 0, 65535, id)) {
        m_id->setToolTip(
            m_idHint + QStringLiteral(" (0x%1)").arg(QString::number(id, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    } else {
        m_id->setToolTip(m_idHint);
    }
}
