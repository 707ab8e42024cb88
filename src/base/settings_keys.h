// The sections and keys of the settings file "ConfigManager.ini", in one place. They
// are what the file holds on disk, so files written by every earlier version stay
// readable: none of these texts may change (the camera's key keeps its old spelling).
#pragma once

// [Device]: the camera and microphone the teacher chose in the device test.
inline constexpr char kDeviceSection[] = "Device";
inline constexpr char kCameraKey[] = "VedioID";
inline constexpr char kMicrophoneKey[] = "AudioID";

// [Login]: the last successful login; the password stored protected.
inline constexpr char kLoginSection[] = "Login";
inline constexpr char kUserNameKey[] = "username";
inline constexpr char kPasswordKey[] = "password";

// [Service]: the installation's course service, web and download hosts, the token of
// the first request and the code page of the password digest.
inline constexpr char kServiceSection[] = "Service";
inline constexpr char kServiceUrlKey[] = "ServiceUrl";
inline constexpr char kWebUrlKey[] = "WebUrl";
inline constexpr char kDownloadUrlKey[] = "DownloadUrl";
inline constexpr char kInitialTokenKey[] = "InitialToken";
inline constexpr char kPasswordCodePageKey[] = "PasswordCodePage";

// [Capture]: the screen-cast portal's restore token of the monitor the teacher chose
// (in a Wayland session), so later classes start without the chooser.
inline constexpr char kCaptureSection[] = "Capture";
inline constexpr char kScreenCastTokenKey[] = "ScreenCastToken";
// [Publish]: how the class is published. ReconnectSeconds: how long a lost connection
// to the RTMP server is tried again before the class ends (0: not at all).
inline constexpr char kPublishSection[] = "Publish";
inline constexpr char kReconnectSecondsKey[] = "ReconnectSeconds";
inline constexpr int kDefaultReconnectSeconds = 20;
inline constexpr int kLongestReconnectSeconds = 3600;
