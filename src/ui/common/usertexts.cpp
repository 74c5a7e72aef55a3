/*
 * Words what the libraries report as data, in the window's language. The longest path is
 * profileRefusal: it picks a sentence by the kind of problem and fills it through jsonValue, for
 * what the file holds, and acceptedValues, for what would be taken. No state is kept between
 * calls.
 */
#include "usertexts.h"

#include "modbusmaster.h"

QString UserTexts::runText(const QByteArray &start, qint64 total)
{
    return ModbusMaster::runText(start, total, tr(" ... (共 %1 字节)"));
}

QString UserTexts::acceptedValues(ValueKind kind)
{
    const AcceptedValues a = acceptedValueData(kind);
    // Without a list of choices the kind is a range, told by low and high.
    if (a.choices.isEmpty())
        return tr("%1 到 %2").arg(a.low, a.high);
    return tr("%1 之一").arg(a.choices.join(QStringLiteral(", ")));
}

QString UserTexts::jsonValue(const QJsonValue &value)
{
    if (value.isArray())
        return tr("数组");
    if (value.isObject())
        return tr("对象");
    return value.isUndefined() ? tr("缺少") : jsonLiteral(value);
}

QString UserTexts::profileRefusal(const ProfileReading &r)
{
    using Problem = ProfileReading::Problem;
    const QString value = jsonValue(r.value);
    switch (r.problem) {
    // None leaves the switch and ends at r.error, as would a problem that has no case here.
    case Problem::None:
        break;
    case Problem::NotJson:
        // Qt words the parser's reason in the window's language.
        return tr("不是有效的 JSON: %1, 在第 %2 字节").arg(r.parseError.errorString()).arg(r.parseError.offset);
    case Problem::NotAnObject:
        return tr("不是配置文件: JSON 不是对象");
    case Problem::WrongVersion:
        return tr("为 %1; 本软件读取版本 %2").arg(value).arg(Profile::kVersion);
    case Problem::WrongFormat:
        return tr("为 %1, 不是 \"%2\"").arg(value, Profile::kFormat);
    case Problem::IdOutOfRange:
        return tr("为 %1; 必须是 0 到 %2").arg(value).arg(Profile::kIdMax);
    case Problem::UnknownField:
        return tr("不是配置文件的字段");
    case Problem::SettingsNotObject:
        return tr("为 %1; 必须是对象").arg(value);
    case Problem::NoSetting:
        return tr("不含任何设置");
    case Problem::UnknownSetting:
        return tr("不是配置文件中的设置");
    case Problem::BadValue:
        // One call fills both places, so a "%2" inside the file's value is not taken for a place
        // marker.
        return tr("为 %1; 必须是 %2").arg(value, acceptedValues(r.kind));
    }
    return r.error;
}
