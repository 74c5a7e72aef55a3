#pragma once

#include "readallrun.h"

#include <QObject>
#include <QString>
#include <QStringList>

class Commissioning;
class QLineEdit;
class QPushButton;

// 读取全部: every value the window can read from the module, in one press,
// each into its box as its own read button would put it; the monitor ends
// with one line that sums it up.
class ReadAll : public QObject
{
    Q_OBJECT

public:
    explicit ReadAll(Commissioning *commissioning);

    // The read buttons whose rows it asks, in order.
    static const QStringList &buttons();

    // Asks them all, unless a read-all is under way or a scan owns the port.
    void start();
    bool isRunning() const { return m_run->isRunning(); }

signals:
    void done(int succeeded, int failed);

private:
    void finish();
    void showIdHint();

    Commissioning *m_commissioning;
    QLineEdit *m_id;       // random_ID
    QPushButton *m_button; // cmdReadAll
    ReadAllRun *m_run = nullptr;
    QStringList m_failures;
    QString m_idHint;
};
