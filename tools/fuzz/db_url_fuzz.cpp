// Any text as a database URL: the parser, the builder it must agree with,
// and the mask that keeps passwords out of the log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/ss_db.h"

namespace {

struct Freed {
  char* p;
  ~Freed() { std::free(p); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  Freed masked{ss_db_mask_secrets(url.c_str())};
  if (!masked.p) __builtin_trap();

  ss_db_conf* conf = ss_db_conf_new(url.c_str());
  if (!conf) return 0;
  const size_t sep = url.find("://");
  if (sep == std::string::npos) __builtin_trap();  // parsed without a scheme
  const std::string scheme = url.substr(0, sep);
  std::string address = conf->host;
  if (conf->port) address += ":" + std::to_string(conf->port);
  // sqlite:// and odbc:// carry a path or connection string, not the fields.
  const bool fields = conf->schema != SS_DB_SCHEMA_SQLITE && conf->schema != SS_DB_SCHEMA_ODBC;
  Freed built{!fields ? nullptr : ss_db_url_build(scheme.c_str(), conf->user, conf->password, address.c_str(),
                              conf->database)};
  if (fields && built.p) {
    ss_db_conf* again = ss_db_conf_new(built.p);
    if (!again) __builtin_trap();
    if (std::strcmp(again->user, conf->user) || std::strcmp(again->password, conf->password) ||
        std::strcmp(again->host, conf->host) || again->port != conf->port ||
        std::strcmp(again->database, conf->database) || again->schema != conf->schema)
      __builtin_trap();
    ss_db_conf_free(again);
    // The built URL, masked, no longer holds its password. The mask reads
    // free text (a URL ends at the first blank, as in a log line), so only a
    // URL that is one such word is checked.
    const std::string pw = conf->password;
    const std::string whole = built.p;
    const bool blanks = whole.find_first_of(" \t\n") != std::string::npos ||
                        pw.find_first_of("@/:") != std::string::npos ||
                        whole.find("://") != whole.rfind("://");
    Freed m{ss_db_mask_secrets(built.p)};
    if (!m.p) __builtin_trap();
    if (!blanks && !pw.empty() && *conf->user && pw.find_first_not_of('*') != std::string::npos &&
        std::string(conf->database).find(pw) == std::string::npos &&
        address.find(pw) == std::string::npos &&
        std::string(m.p).find(":" + pw + "@") != std::string::npos)
      __builtin_trap();
  }
  ss_db_conf_free(conf);
  return 0;
}
