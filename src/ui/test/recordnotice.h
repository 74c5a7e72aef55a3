#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

// A notice of the records' store (one line, as kt60ctl prints it) read for
// the window: a record held while the database is away, held records sent,
// or another line, each told in the window's language.
struct RecordNotice
{
    Q_DECLARE_TR_FUNCTIONS(RecordNotice)

public:
    enum Kind { Held, Sent, Other };

    Kind kind = Other;
    int sent = 0;    // Sent: the records that went
    int waiting = 0; // Held, Sent: the records still held
    QString reason;  // Held: why the database could not be reached
    QString where;   // Sent: the database
    QString line;    // as the store gave it

    static RecordNotice read(const QString &line);
    QString text() const;
};

// True for a records URL that names a PostgreSQL database (postgresql://,
// postgres://): only those take a password file.
bool namesDatabase(const QString &url);
// "选择...": the password file from a dialog (or hook, in tests) into box;
// cancelled, the box keeps what it had.
void choosePasswordFile(QWidget *parent, QLineEdit *box, const std::function<QString()> &hook);
