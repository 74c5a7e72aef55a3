// Request composition from whatever the boxes hold: every button either
// gives a request that completes into a frame, or refuses with a message
// naming the box. The input is the four box texts separated by new lines,
// after three bytes that are the lists' selections.
#include "frame.h"
#include "request.h"
#include "valuecodec.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// An offset the composer accepted must be what a general number reader makes
// of the text, to within the rounding.
void checkTenths(const QString &text)
{
    int tenths = 0;
    if (!parseTenths(text, tenths))
        return;
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || std::fabs(tenths - d * 10.0) > 0.5 + 1e-9 * std::fabs(d * 10.0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    QHash<QString, int> indexes{{"bt", static_cast<int8_t>(data[0])},
                                {"usart_stop", static_cast<int8_t>(data[1])},
                                {"usart_PS", static_cast<int8_t>(data[2])},
                                {"Array_type_CH1", static_cast<int8_t>(data[0]) < 0 ? -1 : data[1] % 3},
                                {"Array_type_CH2", static_cast<int8_t>(data[2]) < 0 ? -1 : data[0] % 3}};
    const QStringList parts = QString::fromUtf8(reinterpret_cast<const char *>(data + 3),
                                                static_cast<qsizetype>(size - 3))
                                  .split(QLatin1Char('\n'));
    const char *boxes[] = {"Slaveaddr", "fhGPRSaddr", "just1", "just2"};
    QHash<QString, QString> texts;
    for (int i = 0; i < 4; ++i)
        texts.insert(QString::fromLatin1(boxes[i]), i < parts.size() ? parts.at(i) : QStringLiteral("1"));
    checkTenths(texts.value(QStringLiteral("just1")));

    const InputSource input{[&](const QString &id) { return texts.value(id); },
                            [&](const QString &id) { return indexes.value(id, -1); }};
    QStringList buttons;
    for (const ReadOperation &row : readOperations())
        buttons << row.button;
    for (const WriteOperation &row : writeOperations())
        buttons << row.button;

    for (const QString &button : buttons) {
        const Composition c = composeRequest(button, input);
        if (!c.ok) {
            if (c.message.isEmpty() || !c.request.isEmpty()
                || !(texts.contains(c.source) || indexes.contains(c.source)))
                std::abort();
            continue;
        }
        bool completed = false;
        const QByteArray frame = CompleteRequest(c.request, &completed);
        if (!completed || frame.size() < 8 || !CheckCRC(frame, static_cast<int>(frame.size())))
            std::abort();
        // The frame goes to the station typed, never to another one.
        int address = -1;
        if (!parseWholeNumber(texts.value(QStringLiteral("Slaveaddr")), 0, 255, address)
            || quint8(frame.at(0)) != address)
            std::abort();
    }
    return 0;
}
