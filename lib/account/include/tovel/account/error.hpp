#pragma once
// The one error of every account operation, and its error record
// {"kind": <name>[, "message": <carried value as text>]}.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/error.hpp"
#include "tovel/core/json_reader.hpp"
#include "tovel/core/uuid.hpp"

namespace tovel::account {

// Declaration order is part of the interface: the names are the record's `kind`.
enum class AccountErrorKind {
  LoginInProgress,
  Io,
  UrlParse,
  InvalidBaseUrl,
  JsonParse,
  ToStr,
  Network,
  AccountNotfound,
  ProfileUnavailable,
  MicrosoftResponseMissingKey,
  InvalidALIResponse,
  YggdrasilTextureParseError,
  Base64DecodeError,
  DeviceCodeExpired,
  AuthorizationDeclined,
  BadVerificationCode,
  Aborted,
};

inline constexpr std::array<core::KindRow<AccountErrorKind>, 17> kAccountErrorKinds{{
    {AccountErrorKind::LoginInProgress, "LoginInProgress", false, "Another login task is already running"},
    {AccountErrorKind::Io, "Io", true, ""},
    {AccountErrorKind::UrlParse, "UrlParse", true, ""},
    {AccountErrorKind::InvalidBaseUrl, "InvalidBaseUrl", true, "URL cannot be used as a base URL"},
    {AccountErrorKind::JsonParse, "JsonParse", true, ""},
    {AccountErrorKind::ToStr, "ToStr", true, "failed to convert header to a str"},
    {AccountErrorKind::Network, "Network", true, ""},
    {AccountErrorKind::AccountNotfound, "AccountNotfound", true, "Account not found: {}"},
    {AccountErrorKind::ProfileUnavailable, "ProfileUnavailable", false, "This profile is no longer available"},
    {AccountErrorKind::MicrosoftResponseMissingKey, "MicrosoftResponseMissingKey", true, ""},
    {AccountErrorKind::InvalidALIResponse, "InvalidALIResponse", false,
     "Unable to parse yggdrasil server api location, please ask your server for help"},
    {AccountErrorKind::YggdrasilTextureParseError, "YggdrasilTextureParseError", false, "Unable to parse texture"},
    {AccountErrorKind::Base64DecodeError, "Base64DecodeError", true, ""},
    {AccountErrorKind::DeviceCodeExpired, "DeviceCodeExpired", false, "The device code has expired, please try again"},
    {AccountErrorKind::AuthorizationDeclined, "AuthorizationDeclined", false, "The authorization was declined"},
    {AccountErrorKind::BadVerificationCode, "BadVerificationCode", false, "Invalid device code, please try again"},
    {AccountErrorKind::Aborted, "Aborted", true, ""},
}};
constexpr const auto& kind_rows(AccountErrorKind) { return kAccountErrorKinds; }

using core::carries_value;
using core::kind_name;
using core::to_error_record;

// The carried value is the carried error's own text, the carried text, or for
// AccountNotfound the hyphenated UUID.
struct AccountError : core::Error<AccountErrorKind, AccountErrorKind::Io> {
  // A variant that carries nothing, or one whose text is fixed.
  static AccountError of(Kind kind) { return {kind, std::string(fixed_text(kind))}; }
  static AccountError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static AccountError json(const core::JsonError& e) { return {Kind::JsonParse, e.text()}; }
  static AccountError not_found(const core::Uuid& id) { return {Kind::AccountNotfound, id.hyphenated()}; }
  // UrlParse, Network, MicrosoftResponseMissingKey, Base64DecodeError, Aborted, ...
  static AccountError with(Kind kind, std::string text) { return {kind, std::move(text)}; }

  std::string text() const { return display(); }
};

template <class T>
using AccountResult = std::expected<T, AccountError>;

}  // namespace tovel::account
