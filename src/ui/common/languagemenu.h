#pragma once

#include <QMenu>

class QActionGroup;

// The "Language / 语言" entry of the tools menu: Chinese or English, saved
// for the next start. Its title and entries read the same in both languages,
// so that a user who reads only one of them finds them.
class LanguageMenu : public QMenu
{
    Q_OBJECT

public:
    static constexpr const char *kTitle = "Language / 语言";

    explicit LanguageMenu(QWidget *parent = nullptr);
    // The entry of code (UiLanguage's), nullptr for an unknown code.
    QAction *entry(const QString &code) const;

signals:
    // code was chosen; saved: whether the settings took it.
    void chosen(const QString &code, bool saved);

private:
    QActionGroup *m_group;
};
