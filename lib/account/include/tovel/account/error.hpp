#pragma once
// The one error of every account operation, and its error record
// {"kind": <name>[, "message": <carried value as text>]}.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/json.hpp"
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

inline constexpr int kAccountErrorKindCount = 17;

// The variant's name as spelled in the record ("AccountNotfound", ...).
std::string_view error_kind_name(AccountErrorKind kind);
// Whether the variant carries a value (and so the record a `message`).
bool carries_value(AccountErrorKind kind);

struct AccountError {
  AccountErrorKind kind = AccountErrorKind::Io;
  // The carried value as text: the carried error's own text, the carried
  // text, or for AccountNotfound the hyphenated UUID. Empty when nothing is carried.
  std::string carried;

  // A variant that carries nothing, or one whose text is fixed.
  static AccountError of(AccountErrorKind kind);
  static AccountError io(const std::error_code& ec);
  static AccountError json(const core::JsonError& e);
  static AccountError not_found(const core::Uuid& id);
  // UrlParse, Network, MicrosoftResponseMissingKey, Base64DecodeError, Aborted, ...
  static AccountError with(AccountErrorKind kind, std::string text);

  // The display text.
  std::string text() const;

  bool operator==(const AccountError&) const = default;
};

core::OJson to_error_record(const AccountError& error);

template <class T>
using AccountResult = std::expected<T, AccountError>;

}  // namespace tovel::account
