/*
 * Tracks which of the window's boxes and lists hold a value that came from the module. The
 * constructor collects the targets named by the read operations, gives them a placeholder and
 * drops a target's mark once the user edits it. fromModule() sets the mark, and clear() empties
 * just the marked ones.
 */
#include "shownvalues.h"

#include "registermap.h"
#include "toolkit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <utility>

ShownValues::ShownValues(QWidget *window) : QObject(window), m_window(window)
{
    for (const ReadOperation &row : readOperations()) {
        for (const ReplyField &f : row.fields)
            m_targets.insert(f.target);
    }
    const QString hint = tr("未读取");
    // The widgets are looked up by object name here, so they must exist before this object is
    // made.
    for (const QString &name : std::as_const(m_targets)) {
        if (auto *box = window->findChild<QLineEdit *>(name)) {
            box->setPlaceholderText(hint);
            // textEdited comes from the user's typing and not from setText(), so showing a reply
            // does not drop the mark.
            connect(box, &QLineEdit::textEdited, this, [this, name] { notFromModule(name); });
        } else if (auto *list = window->findChild<QComboBox *>(name)) {
            connect(list, &QComboBox::activated, this, [this, name] { notFromModule(name); });
            if (QLineEdit *edit = list->lineEdit()) {
                edit->setPlaceholderText(hint);
                connect(edit, &QLineEdit::textEdited, this, [this, name] { notFromModule(name); });
            } else {
                list->setPlaceholderText(hint);
            }
        }
    }
}

void ShownValues::fromModule(const QString &target)
{
    if (m_targets.contains(target))
        m_fromModule.insert(target);
}

void ShownValues::clear()
{
    // The set is moved out first, because empty() removes names from m_fromModule while the loop
    // runs.
    const QSet<QString> shown = std::exchange(m_fromModule, {});
    for (const QString &name : shown)
        empty(name);
}

void ShownValues::empty(const QString &target)
{
    m_fromModule.remove(target);
    if (auto *box = m_window->findChild<QLineEdit *>(target)) {
        box->clear();
    } else if (auto *list = m_window->findChild<QComboBox *>(target)) {
        setListIndex(list, -1);
        if (list->isEditable())
            list->setEditText(QString());
    }
}
