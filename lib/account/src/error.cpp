/*
 * Builds account errors and turns them into a readable text or an error record. A single table
 * holds the name of each kind, whether it carries a value, and its fixed text; the factories,
 * text() and to_error_record all look there, so message and record agree on what a kind carries.
 */
#include "tovel/account/error.hpp"

#include "tovel/core/error_record.hpp"

namespace tovel::account {

namespace {

struct KindInfo {
  std::string_view name;
  // Decides whether the carried text appears in the message and the record.
  bool carries;
  // For variants whose text does not depend on a carried value.
  std::string_view fixed_text;
};

// Indexed by the enum's value, so the rows must follow the order of AccountErrorKind. A row
// forgotten at the end still compiles and yields an empty name.
constexpr KindInfo kKinds[kAccountErrorKindCount] = {
    {"LoginInProgress", false, "Another login task is already running"},
    {"Io", true, ""},
    {"UrlParse", true, ""},
    {"InvalidBaseUrl", true, "URL cannot be used as a base URL"},
    {"JsonParse", true, ""},
    {"ToStr", true, "failed to convert header to a str"},
    {"Network", true, ""},
    {"AccountNotfound", true, ""},
    {"ProfileUnavailable", false, "This profile is no longer available"},
    {"MicrosoftResponseMissingKey", true, ""},
    {"InvalidALIResponse", false,
     "Unable to parse yggdrasil server api location, please ask your server for help"},
    {"YggdrasilTextureParseError", false, "Unable to parse texture"},
    {"Base64DecodeError", true, ""},
    {"DeviceCodeExpired", false, "The device code has expired, please try again"},
    {"AuthorizationDeclined", false, "The authorization was declined"},
    {"BadVerificationCode", false, "Invalid device code, please try again"},
    {"Aborted", true, ""},
};

// There is no range check: the kind must be a real enumerator below kAccountErrorKindCount.
const KindInfo& info(AccountErrorKind kind) { return kKinds[static_cast<int>(kind)]; }

}  // namespace

std::string_view error_kind_name(AccountErrorKind kind) { return info(kind).name; }

bool carries_value(AccountErrorKind kind) { return info(kind).carries; }

// For a carrying kind the fixed text becomes the carried value, as with InvalidBaseUrl; kinds with
// an empty fixed text, such as Io, need with() or their own factory to say anything.
AccountError AccountError::of(AccountErrorKind kind) { return AccountError{kind, std::string(info(kind).fixed_text)}; }

AccountError AccountError::io(const std::error_code& ec) { return AccountError{AccountErrorKind::Io, ec.message()}; }

AccountError AccountError::json(const core::JsonError& e) {
  return AccountError{AccountErrorKind::JsonParse, e.text()};
}

AccountError AccountError::not_found(const core::Uuid& id) {
  return AccountError{AccountErrorKind::AccountNotfound, id.hyphenated()};
}

// Text given to a kind that carries nothing is stored but shows up neither in text() nor in the
// record.
AccountError AccountError::with(AccountErrorKind kind, std::string text) { return AccountError{kind, std::move(text)}; }

std::string AccountError::text() const {
  // The prefix is added only here; the record holds the bare UUID.
  if (kind == AccountErrorKind::AccountNotfound) return "Account not found: " + carried;
  if (!carries_value(kind)) return std::string(info(kind).fixed_text);
  return carried;
}

core::OJson to_error_record(const AccountError& error) {
  if (!carries_value(error.kind)) return core::error_record(error_kind_name(error.kind));
  return core::error_record(error_kind_name(error.kind), error.carried);
}

}  // namespace tovel::account
