// The program version, sent with the login and compared by the update check.
#pragma once

inline constexpr char kProgramVersion[] = "1.1.0.28";
