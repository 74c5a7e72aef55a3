#pragma once

// The maker's web address: the main window's caption shows it in capitals,
// the splash as a link.
inline constexpr char kMakerUrl[] = "http://www.corvane.example";
