/* The settings file shared by the programs of the installation
 * ("talkmesh/config/ZV_CONFIG" below the current directory), held in memory
 * as sections of key=value items.
 *
 * On disk: CR LF lines; per section "[name]", then "key=value" for each item
 * that has a value, then an empty line; last, with no line end,
 * "[MD5:<32 lower-case hex>]" over every byte before it. A copy lives in
 * "<dir>/backup/<name>"; each save writes and checks the copy first, then
 * replaces the main file from it. Openers and writers of every process take
 * the lock file "<work root>system/kestor/temp/SS_LOCK_NAME_INICONFIG".
 * The [ZV_CONFIG] key settings are mirrored into the registry so that a file
 * damaged beyond both copies gets them back.
 *
 * All texts are 8-bit GBK. An object is used by one thread at a time. */
#ifndef SS_INI_CONFIG_H
#define SS_INI_CONFIG_H

#include <stddef.h>

#include "ss_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ini_config_item {
  char* name;
  char* value;  /* NULL: no value; the item is not written */
  int changed;  /* must be written at the next save */
  int modified; /* set in memory since the last save: the file's value must not replace it */
} ini_config_item;

typedef struct ini_config_section {
  char* name;
  ss_list_node* items; /* of ini_config_item*, in file order */
} ini_config_section;

typedef struct ini_config {
  char* path;
  ss_list_node* sections; /* of ini_config_section*, in file order */
  char* error; /* what opening found wrong with the file, or NULL */
} ini_config;

/* Opens the store under the lock: repairs the file from its backup (or the
 * backup from it), reads it, and when it is still not valid takes the key
 * settings back from the registry. *restored (when not NULL) becomes 1 when
 * the file was restored from its backup or the registry; with reboot_allowed
 * that restarts the computer unless SS_REBOOT_DISABLED says otherwise. Never
 * NULL (a missing file gives an empty store). */
ini_config* ini_config_new_withreboot(int reboot_allowed, int* restored);

/* Exact, case-sensitive lookups; NULL when absent. */
ini_config_section* ini_config_find_section(const ini_config* config, const char* name);
ini_config_item* ini_config_find_item(const ini_config_section* section, const char* name);

/* The value as an integer: "TRUE"/"YES" 1, "FALSE"/"NO" 0 (any case), else
 * its leading decimal number (0 when none); def when the section, item or
 * value is missing. */
int ini_config_get_int(const ini_config* config, const char* section, const char* key, int def);

/* Sets an item, creating the section and item as needed. An equal value
 * changes nothing; value NULL clears an existing item's value and creates
 * nothing. -1 (and nothing changes) for a NULL config, section or key, a
 * section holding CR, LF or "]", a key holding CR, LF, "=" or "[", or a value
 * holding CR or LF; else 0. */
int ini_config_set_string(ini_config* config, const char* section, const char* key,
                          const char* value);

/* Writes the store back under the lock, after taking in what other processes
 * saved meanwhile (values set here win). With regcheck 1 only when something
 * changed, and the key settings then go to the registry; with regcheck 0
 * always. 0 on success or when nothing needed writing (also for a NULL
 * config); -1 when the config has no path or the file could not be written
 * (the changes then stay marked for the next save). */
int ini_config_sync_withregcheck(ini_config* config, int regcheck);

void ini_config_free(ini_config* config);

/* MD5 (RFC 1321) of len bytes as 32 lower-case hex digits and a NUL. */
/* What opening found wrong with the file (empty, damaged, not a settings
 * file, missing with a backup left) and what was done about it, as logged
 * at ERROR; "" when the file was sound. */
const char* ini_config_error(const ini_config* config);

void ini_config_md5_hex(const void* data, size_t len, char hex[33]);

/* The lock waits `step_ms` between tries, at most `tries` times, before it
 * takes over a lock file left behind (default 100 ms x 20). Values below 1
 * restore the default. */
void ini_config_set_lock_wait(int step_ms, int tries);

#ifdef __cplusplus
}

/* One lookup name for sections and items. */
inline ini_config_section* ini_config_find(const ini_config* config, const char* name) {
  return ini_config_find_section(config, name);
}
inline ini_config_item* ini_config_find(const ini_config_section* section, const char* name) {
  return ini_config_find_item(section, name);
}
#else
#define ini_config_find(parent, name)                                   \
  _Generic((parent), ini_config*: ini_config_find_section,              \
           const ini_config*: ini_config_find_section,                  \
           ini_config_section*: ini_config_find_item,                   \
           const ini_config_section*: ini_config_find_item)((parent), (name))
#endif

#endif
