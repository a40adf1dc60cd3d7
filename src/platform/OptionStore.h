#pragma once
// The per-user option store that stands in for the registry: a small text
// file of sections (keys) and name=value lines, names matched without
// regard to case. A write replaces the file atomically.
#include <string>
#include <string_view>

namespace platform {

// The store of the user running the process: $XDG_CONFIG_HOME/tovalex/registry
// when XDG_CONFIG_HOME names an absolute folder, else $HOME/.config/tovalex/registry
// when HOME is set, else the same below the home directory of the password
// database. Tests give the program a home of their own this way.
std::string DefaultOptionStorePath();
// The same choice from given values ("" for an unset variable).
std::string OptionStorePathFrom(std::string_view xdgConfigHome, std::string_view home,
                                std::string_view passwordHome);

// -1: the key cannot be opened (unreadable store, or missing and not
// creatable); 0: the value was read into out (any non-zero number is
// true); 1: the key exists but the value does not (out untouched). With
// create, a missing key is added to the store.
int ReadOptionBool(const std::string& store, std::string_view key, std::string_view value, bool create,
                     bool& out);
// 0 when written, -1 when the key cannot be opened or the store not replaced.
int WriteOptionBool(const std::string& store, std::string_view key, std::string_view value, bool create,
                      bool in);

}  // namespace platform
