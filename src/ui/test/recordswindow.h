#pragma once

#include "recordstore.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class RecordThread;

// "测试记录": the records of the test runs, narrowed as kt60ctl records
// narrows them (module id, plan, verdict, since, until), in a table oldest
// first, and "导出 CSV..." writing the CSV kt60ctl records prints. The query
// runs on the records' own thread; a PostgreSQL database takes a password
// file, and the records it holds while the database is away show once sent.
class RecordsWindow : public QWidget
{
    Q_OBJECT

public:
    enum Column { ColStart, ColModule, ColPlan, ColVerdict, ColRig, ColPort, ColSteps, ColMessage, ColRecord,
                  ColumnCount };

    explicit RecordsWindow(QWidget *parent = nullptr);

    // Tests: the file the export dialog would give; empty cancels.
    std::function<QString(const QString &suggested)> csvFileHook;
    std::function<QString()> passwordFileHook;

    QLineEdit *txtRecords;
    QLineEdit *txtPasswordFile;
    QPushButton *cmdPasswordFile;
    QLineEdit *txtModule;
    QLineEdit *txtPlan;
    QComboBox *cboVerdict;
    QLineEdit *txtSince;
    QLineEdit *txtUntil;
    QPushButton *cmdFind;
    QPushButton *cmdExport;
    QTableWidget *tblRecords;
    QLabel *lblStatus;

    // The filter in the boxes; false with the reason shown for one that
    // does not read.
    bool readFilter(RecordFilter *filter);
    // Queries the records; the table fills when the answer comes.
    void find();
    bool isQuerying() const;
    const QVector<TestRecord> &records() const { return m_records; }
    // Writes the records shown as CSV to path; false with a message.
    bool exportCsv(const QString &path);

signals:
    void messageRequested(const QString &text);

private:
    void showRecords();
    void cmdExport_Click();

    RecordThread *m_thread;
    QVector<TestRecord> m_records;
    // The store's notices since the last answer, in the window's language.
    QStringList m_notices;
};
