#include "ss_device_info.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nettle/hmac.h>

#include "platform/gbk.h"

namespace {

std::mutex g_mutex;
InstallSettingReader g_reader;
SS_DeviceInfo* g_record = nullptr;

}  // namespace

SS_DeviceInfo* SS_DeviceInfo_new(const char* software_name, const char* software_model,
                                 const char* serial_number, const char* user_account) {
  auto* info = static_cast<SS_DeviceInfo*>(std::calloc(1, sizeof(SS_DeviceInfo)));
  if (!info) return nullptr;
  rx::gbk_copy(info->software_name, software_name);
  rx::gbk_copy(info->software_model, software_model);
  rx::gbk_copy(info->serial_number, serial_number);
  rx::gbk_copy(info->user_account, user_account);
  return info;
}

void SS_DeviceInfo_free(SS_DeviceInfo* info) { std::free(info); }

char* ss_auth_token_new_withkey(const char* action, const char* account, const char* key) {
  if (!action || !*action || !account || !key) return nullptr;
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, std::strlen(key), reinterpret_cast<const uint8_t*>(key));
  hmac_sha256_update(&ctx, std::strlen(action), reinterpret_cast<const uint8_t*>(action));
  hmac_sha256_update(&ctx, 1, reinterpret_cast<const uint8_t*>(":"));
  hmac_sha256_update(&ctx, std::strlen(account), reinterpret_cast<const uint8_t*>(account));
  uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  auto* token = static_cast<char*>(std::malloc(2 * sizeof digest + 1));
  if (!token) return nullptr;
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < sizeof digest; ++i) {
    token[2 * i] = hex[digest[i] >> 4];
    token[2 * i + 1] = hex[digest[i] & 0xF];
  }
  token[2 * sizeof digest] = '\0';
  return token;
}

char* ss_auth_token_new(const char* action, const char* account) {
  std::string key = GetInstallSetting("AuthKey", "rxqueue-auth");
  return ss_auth_token_new_withkey(action, account, key.c_str());
}

void ss_auth_token_free(char* token) { std::free(token); }

void SetInstallSettingReader(InstallSettingReader reader) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_reader = std::move(reader);
}

std::string GetInstallSetting(const char* key, const char* def) {
  InstallSettingReader reader;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    reader = g_reader;
  }
  if (reader) return reader(key, def ? def : "");
  return def ? def : "";
}

int CreateDeviceRecord(void* context) {
  if (!context) return 0;
  std::string name = GetInstallSetting("SoftwareName", "rxqueue");
  std::string model = GetInstallSetting("SoftwareModel", "RXQ-100");
  std::string serial = GetInstallSetting("SerialNumber", "00000000");
  std::string account = GetInstallSetting("UserAccount", "admin");
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_record) return 1;
  g_record = SS_DeviceInfo_new(name.c_str(), model.c_str(), serial.c_str(), account.c_str());
  return g_record ? 1 : 0;
}

const SS_DeviceInfo* GetDeviceRecord() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_record;
}

void FreeDeviceRecord() {
  std::lock_guard<std::mutex> g(g_mutex);
  SS_DeviceInfo_free(g_record);
  g_record = nullptr;
}
