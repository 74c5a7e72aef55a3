#pragma once

#include <QString>

// The language of the windows. Chinese is the tool's own and the default on
// every system; English comes from the translation built into the program.
// A choice counts from the next start.
namespace UiLanguage {

inline constexpr char kChinese[] = "zh";
inline constexpr char kEnglish[] = "en";
// Saved in the settings' "Config" section.
inline constexpr char kKeyLanguage[] = "Language";

bool isKnown(const QString &code);
// The saved choice; Chinese when none or an unknown one is saved.
QString saved();
// False when the settings cannot be written.
bool save(const QString &code);

// Puts the translations of code into the application, in place of those of
// an earlier call: for Chinese, Qt's own (so that its buttons say 确定);
// for English, the tool's. False when the tool's translation is missing.
bool install(const QString &code);
// The code of the last install, Chinese before any.
QString current();

} // namespace UiLanguage
