/*
 * Lays a test record out as an A4 PDF in memory, names it, and can write it to a path. The drawing
 * runs from top to bottom through Page, which holds the one vertical position. Page::text draws at
 * that position and returns the height it took without moving on; the caller then moves on with
 * down(), so several cells can stand side by side in one row. Neither of them starts a new page:
 * need() must be called before a block is drawn. Positions are in the writer's pixels, so the page
 * setup comes before the painter is opened.
 */
#include "planreport.h"

#include "userfile.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

constexpr int kDpi = 300;
constexpr qreal kMarginMm = 15;

QString familyForChinese()
{
    // Found once, on the first call, and kept for the life of the process, so a font installed
    // later is not noticed. The named faces are tried in order, then the first family Qt lists for
    // Simplified Chinese.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString &name : {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Serif CJK SC")}) {
            if (installed.contains(name, Qt::CaseInsensitive))
                return name;
        }
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? QString() : chinese.first();
    }();
    return family;
}

// Latin letters and digits in a Latin face, whose glyphs a PDF reader maps
// back to their text; the Chinese in a CJK face.
QFont reportFont(qreal points, bool bold = false)
{
    QFont font;
    // The order matters: a character is taken from the second family only when the first has no
    // glyph for it. Swapped, the CJK face would draw the Latin letters too.
    font.setFamilies({QStringLiteral("DejaVu Sans"), familyForChinese()});
    font.setPointSizeF(points);
    font.setBold(bold);
    // No "fi" ligature in the text a reader copies or searches.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QString jsonText(const QJsonObject &o)
{
    if (o.isEmpty())
        return QStringLiteral("-");
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Every verdict other than pass and fail, an aborted or empty one included, gets the amber colour.
QColor verdictColour(const QString &verdict)
{
    if (verdict == QLatin1String("pass"))
        return QColor(0, 128, 0);
    if (verdict == QLatin1String("fail"))
        return QColor(192, 0, 0);
    return QColor(160, 96, 0);
}

// Lines down the page, a new page when the next does not fit.
class Page
{
public:
    // The painter must already be active on the writer, as the page size is read from its viewport
    // here, once. Both are held by reference and must outlive the page.
    Page(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_painter(painter)
    {
        m_width = painter.viewport().width();
        m_height = painter.viewport().height();
    }
    int width() const { return m_width; }
    // Room for height more, on a new page when this one is full.
    void need(int height)
    {
        // At the top of a page no new one is started, whatever the height: a block taller than a
        // page would otherwise leave an empty page before it.
        if (m_y + height > m_height && m_y > 0) {
            m_writer.newPage();
            m_y = 0;
        }
    }
    // Text wrapped in the column from x, width w; the height it took.
    int text(int x, int w, const QString &text, const QFont &font, const QColor &colour = Qt::black, int flags = 0)
    {
        m_painter.setFont(font);
        m_painter.setPen(colour);
        // The height of 1 << 20 is in effect no limit, so the whole wrapped text is measured. The
        // drawing uses the same width and flags and therefore breaks its lines in the same places.
        const QRect bound = m_painter.boundingRect(QRect(x, m_y, w, 1 << 20), Qt::TextWordWrap | flags, text);
        m_painter.drawText(QRect(x, m_y, w, bound.height()), Qt::TextWordWrap | flags, text);
        return bound.height();
    }
    void down(int height) { m_y += height; }
    void rule()
    {
        m_painter.setPen(QPen(Qt::gray, 2));
        m_painter.drawLine(0, m_y, m_width, m_y);
    }
    // Measured for the writer, not the screen, so the height is in the same 300 dpi pixels as the
    // positions.
    int lineHeight(const QFont &font) const { return QFontMetrics(font, &m_writer).height(); }

private:
    QPdfWriter &m_writer;
    QPainter &m_painter;
    int m_width = 0;
    int m_height = 0;
    int m_y = 0;
};

} // namespace

QString PlanReport::verdictText(const QString &verdict)
{
    if (verdict == QLatin1String("pass"))
        return tr("通过");
    if (verdict == QLatin1String("fail"))
        return tr("失败");
    if (verdict == QLatin1String("aborted"))
        return tr("中止");
    return tr("未运行");
}

QString PlanReport::fileName() const
{
    const QString module = m_record.moduleId ? QString::number(*m_record.moduleId) : QStringLiteral("unknown");
    // The time has no colons, which Windows does not allow in a file name; the quoted T is copied
    // as it is.
    return QStringLiteral("kt60-%1-%2.pdf").arg(module, m_record.start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")));
}

QByteArray PlanReport::pdf() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
    writer.setTitle(tr("测试报告 %1").arg(m_record.plan));
    writer.setCreator(QStringLiteral("kt60tool %1").arg(m_record.toolVersion));

    QPainter painter(&writer);
    Page page(writer, painter);
    const QFont title = reportFont(16, true);
    const QFont body = reportFont(9.5);
    const QFont bold = reportFont(9.5, true);
    const QFont small = reportFont(8);
    // Half a body line: the space between blocks, and also what each table cell leaves free on its
    // right.
    const int gap = page.lineHeight(body) / 2;

    page.down(page.text(0, page.width(), tr("KT60 测试报告"), title) + gap);
    const QString verdict = verdictText(m_record.verdict);
    page.down(page.text(0, page.width(), tr("结论: %1").arg(verdict), reportFont(20, true),
                        verdictColour(m_record.verdict)) + gap);
    if (!m_record.message.isEmpty())
        page.down(page.text(0, page.width(), m_record.message, body, verdictColour(m_record.verdict)) + gap);

    const QString none = QStringLiteral("-");
    const QList<QPair<QString, QString>> facts = {
        {tr("测试计划"), m_record.plan},
        {tr("模块ID"), m_record.moduleId ? QString::number(*m_record.moduleId) : none},
        {tr("开始"), TestRecord::timeText(m_record.start)},
        {tr("结束"), TestRecord::timeText(m_record.end)},
        {tr("测试台"), m_record.rig},
        {tr("串口"), m_record.port.isEmpty() ? none : m_record.port},
        {tr("通信参数"), m_record.line.isEmpty() ? none : m_record.line},
        {tr("记录ID"), m_record.id.toString(QUuid::WithoutBraces)},
        {tr("计划校验和"), m_record.planHash.isEmpty() ? none : m_record.planHash},
        {tr("软件版本"), m_record.toolVersion},
    };
    const int labelWidth = page.width() / 5;
    for (const auto &[label, value] : facts) {
        // Both cells are drawn before the position moves, so a value that wraps to three lines
        // pushes the next fact down by three.
        const int h = std::max(page.text(0, labelWidth, label, bold),
                               page.text(labelWidth, page.width() - labelWidth, value, body));
        page.down(h);
    }
    page.down(gap);
    page.rule();
    page.down(gap);

    // The steps: number and kind, verdict, measured, limits; a failure's
    // message under its row.
    const int w = page.width();
    // Six edges for five columns, so cell c runs from cols[c] to cols[c + 1]. With w at 1000 they
    // are 0, 60, 180, 280, 640 and 1000, and the measured values get 360 less the gap.
    const int cols[] = {0, w * 6 / 100, w * 18 / 100, w * 28 / 100, w * 64 / 100, w};
    const QStringList heads = {tr("序号"), tr("步骤"), tr("结果"), tr("测量值"), tr("限值")};
    page.need(page.lineHeight(bold) * 2);
    int h = 0;
    for (int i = 0; i < heads.size(); ++i)
        h = std::max(h, page.text(cols[i], cols[i + 1] - cols[i] - gap, heads.at(i), bold));
    page.down(h + gap / 2);
    for (int i = 0; i < m_record.steps.size(); ++i) {
        const StepRecord &s = m_record.steps.at(i);
        const QStringList cells = {QString::number(i + 1), s.kind, verdictText(s.verdict), jsonText(s.measured),
                                   jsonText(s.limits)};
        // Measured and limits wrap; a row is as high as its highest cell.
        painter.setFont(small);
        int rowHeight = page.lineHeight(body);
        for (int c = 3; c < 5; ++c) {
            // Compact JSON offers few spaces to break at, hence the wrapping anywhere. Width, font
            // and wrapping must stay the same as in the drawing below, or the row height would not
            // fit the text.
            const QRect r = painter.boundingRect(QRect(0, 0, cols[c + 1] - cols[c] - gap, 1 << 20),
                                                 Qt::TextWrapAnywhere, cells.at(c));
            rowHeight = std::max(rowHeight, r.height());
        }
        // The row and two small lines for its message are asked for together, so a message of up
        // to two lines stays on the page of its row.
        page.need(rowHeight + (s.message.isEmpty() ? 0 : page.lineHeight(small) * 2));
        for (int c = 0; c < cells.size(); ++c) {
            const bool isVerdict = c == 2;
            page.text(cols[c], cols[c + 1] - cols[c] - gap, cells.at(c), c >= 3 ? small : (isVerdict ? bold : body),
                      isVerdict ? verdictColour(s.verdict) : QColor(Qt::black), c >= 3 ? Qt::TextWrapAnywhere : 0);
        }
        page.down(rowHeight);
        if (!s.message.isEmpty())
            page.down(page.text(cols[1], w - cols[1], s.message, small, verdictColour(s.verdict)));
        page.down(gap / 2);
    }
    // Ending the painter completes the PDF in the buffer; before that, bytes holds only part of a
    // document.
    painter.end();
    return bytes;
}

UserFileError PlanReport::write(const QString &path) const
{
    return UserFile::write(path, pdf());
}
