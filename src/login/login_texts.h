#pragma once

namespace vantorix {

// Notification names between the login screen and its controller.
inline constexpr char kAuthenticate[] = "authenticate";
inline constexpr char kAuthenticateFailed[] = "authenticateFailed";

// The title of every alert the kit shows: a failed login and the closing alert.
inline constexpr char kAlertTitle[] = "Vantorix by Quor";

}  // namespace vantorix
