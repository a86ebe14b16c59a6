// The host's device record, handed whole to the intercom library at start,
// and the token that authenticates the host's requests to the address server.
//
// Identity values and the token key are settings of the installation, read
// through the installation-setting reader (the configuration store installs
// one; without it every setting has its default):
//   SoftwareName  "rxqueue"     SoftwareModel "RXQ-100"
//   SerialNumber  "00000000"    UserAccount   "admin"
//   AuthKey       "rxqueue-auth"
//
// Token: the 64 lower-case hex digits of HMAC-SHA256 with the AuthKey bytes
// as key over the GBK bytes of action, ':' and account. For the request
// "GetAddressInfo" with account "NULL,1,xx" the message is
// "GetAddressInfo:NULL,1,xx". The address server recomputes it from the
// request's Action and Account lines.
#pragma once
#include <functional>
#include <string>

struct SS_DeviceInfo {
  char software_name[64];
  char software_model[64];
  char serial_number[64];
  char user_account[64];
};

// Copies of the texts (GBK, cut to the field without splitting a character;
// NULL is ""). NULL when out of memory.
SS_DeviceInfo* SS_DeviceInfo_new(const char* software_name, const char* software_model,
                                 const char* serial_number, const char* user_account);
void SS_DeviceInfo_free(SS_DeviceInfo* info);

// Token for the `Auth` line of a request; free it with ss_auth_token_free.
// NULL for a NULL or empty action or a NULL account. The key is the
// AuthKey setting.
char* ss_auth_token_new(const char* action, const char* account);
// The same with an explicit key (the address server side, tests).
char* ss_auth_token_new_withkey(const char* action, const char* account, const char* key);
void ss_auth_token_free(char* token);

// Reads one installation setting: (key, default) -> value.
using InstallSettingReader = std::function<std::string(const char* key, const char* def)>;
// Installs the reader (an empty one restores the defaults).
void SetInstallSettingReader(InstallSettingReader reader);
std::string GetInstallSetting(const char* key, const char* def);

// The program's device record, made from the installation settings when the
// library context is present. 1 when the record exists afterwards (made now
// or before); 0 without a context or when it cannot be made.
int CreateDeviceRecord(void* context);
// The record, or nullptr before CreateDeviceRecord / after FreeDeviceRecord.
const SS_DeviceInfo* GetDeviceRecord();
void FreeDeviceRecord();
