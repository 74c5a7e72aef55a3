#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

// The window's boxes and lists that show a module's value: what a good reply
// put there and nothing has changed since. When what is known of the module
// goes (another module may be on the line now) they are emptied, their hint
// "未读取" in view, so that no box shows the last module's value as this
// one's. What the user typed or chose there stays.
class ShownValues : public QObject
{
    Q_OBJECT

public:
    // Takes the boxes and lists the read rows show their replies in.
    explicit ShownValues(QWidget *window);

    // A reply put its value into target.
    void fromModule(const QString &target);
    // Something else did: a reset, the blank before a read.
    void notFromModule(const QString &target) { m_fromModule.remove(target); }
    bool isFromModule(const QString &target) const { return m_fromModule.contains(target); }
    // Empties every box and list that shows a module's value.
    void clear();
    // Empties target whatever it shows.
    void empty(const QString &target);

private:
    QWidget *m_window;
    QSet<QString> m_targets;
    QSet<QString> m_fromModule;
};
