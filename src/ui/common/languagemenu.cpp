/*
 * Builds a menu of two languages in an action group, so that one is ticked at a time; each entry
 * carries its language code as data, which is saved when the user picks it and is what entry()
 * searches by.
 */
#include "languagemenu.h"

#include "uilanguage.h"

#include <QActionGroup>

LanguageMenu::LanguageMenu(QWidget *parent) : QMenu(QString::fromUtf8(kTitle), parent)
{
    setObjectName(QStringLiteral("menuLanguage"));
    m_group = new QActionGroup(this);
    // Each language is named in its own words.
    const std::pair<const char *, QString> languages[] = {
        {UiLanguage::kChinese, QStringLiteral("中文")},
        {UiLanguage::kEnglish, QStringLiteral("English")},
    };
    // The saved choice is the one the next start takes.
    const QString saved = UiLanguage::saved();
    for (const auto &[code, name] : languages) {
        QAction *action = addAction(name);
        action->setCheckable(true);
        action->setData(QString::fromLatin1(code));
        // A saved code that matches neither entry leaves both unticked. Ticking here does not emit
        // triggered, so building the menu saves nothing.
        action->setChecked(saved == QLatin1String(code));
        m_group->addAction(action);
    }
    connect(m_group, &QActionGroup::triggered, this, [this](QAction *action) {
        const QString code = action->data().toString();
        emit chosen(code, UiLanguage::save(code));
    });
}

QAction *LanguageMenu::entry(const QString &code) const
{
    const QList<QAction *> entries = m_group->actions();
    for (QAction *action : entries) {
        if (action->data().toString() == code)
            return action;
    }
    return nullptr;
}
