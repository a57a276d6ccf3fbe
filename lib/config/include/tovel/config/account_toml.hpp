#pragma once
// The current account as it stands inside config.toml: a table with `type`
// (the kind) and the sub-table `data` (the account record, keyed as in its
// JSON form). Absent optional values are left out; non-empty lists of records
// are arrays of tables and empty ones `[]`.

#include "tovel/account/account.hpp"
#include "tovel/config/toml_reader.hpp"
#include "tovel/config/toml_writer.hpp"

namespace tovel::config {

// Reads the value found under `current_account`. Besides the table form it
// takes the array [kind, record], and records given as arrays of all their values.
TomlResult<account::Account> deserialize_account(const toml::node& value);

// Writes `type` and the `data` table into the `current_account` table.
void serialize_account_toml(TomlTable& current_account, const account::Account& account);

}  // namespace tovel::config
