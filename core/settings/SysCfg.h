// Typed access to the main configuration (the INI store, all values GBK
// texts) and to two settings of the intercom library. Static operations
// only; safe from any thread, because every access to the store goes through
// one lock here.
//
// Writes change the store in memory; SaveAll writes the file. Numbers are
// written as "%d"; flags as "1" (any non-zero value) or "0".
//
// Text getters copy the stored text, or the default, into the caller's
// buffer of `size` bytes: at most size-1 bytes, always terminated, cut
// without splitting a double-byte character. They return buf.
#pragma once
#include <cstddef>
#include <string>

#include "ss_ini_config.h"

class CSysCfg {
 public:
  CSysCfg() = delete;

  // The program's one store: opened by the application at start, attached
  // here, detached (nullptr) before it is freed at exit. Not owned. While a
  // store is attached its [Device] section supplies the installation
  // settings of the device record. Without a store every getter gives its
  // default and every setter returns -1.
  static void Attach(ini_config* store);
  static ini_config* Attached();

  // Any key, under the same lock. Setters: 0, or -1 without a store or for
  // a text the store refuses.
  static int GetInt(const char* section, const char* key, int def);
  static std::string GetText(const char* section, const char* key, const char* def);
  static char* GetText(const char* section, const char* key, const char* def, char* buf,
                       size_t size);
  static int SetInt(const char* section, const char* key, int value);
  static int SetFlag(const char* section, const char* key, int value);
  static int SetText(const char* section, const char* key, const char* value);

  // Intercom library value "TIME1": seconds per call announcement (8).
  static int GetTime1();
  // The master station number: library setting 0 / 1000; 0 (logged) when
  // the library cannot give it.
  static int GetMasterNum();
  // Saves the intercom library's settings, then writes the store's file
  // (with the registry mirror when something changed). 0, or -1 when the
  // file could not be written.
  static int SaveAll();

  // ---- [SystemConfig]
  static int GetUseMode();  // 0 dispensary, 1 infusion, 2 blood collection
  static int SetUseMode(int mode);
  static int GetSystemType();  // 0 manual, 1 automatic calling
  static int SetSystemType(int type);
  static int GetMasterWindow();  // 0: no window mode
  static int SetMasterWindow(int window);
  static bool GetNeedSign();  // only the value 1 counts
  static int SetNeedSign(int on);
  static bool GetAutoCardSign();
  static int SetAutoCardSign(int on);
  static bool GetPrintOnSign();
  static int SetPrintOnSign(int on);
  static int GetPassTime();  // minutes
  static int SetPassTime(int minutes);
  static int GetCallNums();
  static int SetCallNums(int n);
  static bool GetPrePass();
  static int SetPrePass(int on);
  static int GetRegWindow();
  static int SetRegWindow(int window);  // below 1 stores 0
  static bool GetRememberPassword();
  static int SetRememberPassword(int on);
  static bool GetAutoLogin();
  static int SetAutoLogin(int on);
  // True when the text begins with Y, y, T, t or 1; false when missing.
  static bool GetPostPatientStateToHis();
  static int SetPostPatientStateToHis(int on);  // "TRUE" / "FALSE"
  static char* GetHisWebServiceAddress(char* buf, size_t size);
  static std::string GetHisWebServiceAddress();
  static int SetHisWebServiceAddress(const char* address);

  // ---- [ScreenConfig]
  static bool GetScreenCall();
  static int SetScreenCall(int on);
  static bool GetPatientPrivacyProtect();
  static int SetPatientPrivacyProtect(int on);
  static int GetKeep();
  static int SetKeep(int value);

  // ---- [VoiceConfig]
  static int GetVoiceTimes();
  static int SetVoiceTimes(int times);
  static int GetSpeakSpeed();
  static int SetSpeakSpeed(int speed);
  static int GetVolume();
  static int SetVolume(int volume);
  static bool GetTicketAsNum();
  static int SetTicketAsNum(int on);
  static bool GetAppendYueYu();
  static int SetAppendYueYu(int on);
  // The action word of announcements; without the key the word of the use
  // mode: 取药, 输液, 抽血, empty for other modes.
  static char* GetAction(char* buf, size_t size);
  static std::string GetAction();
  static int SetAction(const char* word);

  // ---- [BoardCastConfig]
  static int GetBoardCastTime();
  static int SetBoardCastTime(int value);
  static bool GetBoardCastCheckTime();
  static int SetBoardCastCheckTime(int on);
  static char* GetBoardCastCallText(char* buf, size_t size);
  static std::string GetBoardCastCallText();
  static int SetBoardCastCallText(const char* text);
  // "00" each by default.
  static char* GetCallStartTimeHour(char* buf, size_t size);
  static char* GetCallStartTimeMinute(char* buf, size_t size);
  static char* GetCallEndTimeHour(char* buf, size_t size);
  static char* GetCallEndTimeMinute(char* buf, size_t size);
  static std::string GetCallStartTimeHour();
  static std::string GetCallStartTimeMinute();
  static std::string GetCallEndTimeHour();
  static std::string GetCallEndTimeMinute();
  static int SetCallStartTimeHour(const char* text);
  static int SetCallStartTimeMinute(const char* text);
  static int SetCallEndTimeHour(const char* text);
  static int SetCallEndTimeMinute(const char* text);

  // ---- [CustomerScreen]
  static bool GetEnableCustomerScreen();
  static int SetEnableCustomerScreen(int on);
  // Comma lists: IPs as 32-bit numbers, ports, waiting rows ("0").
  static char* GetCustomerScreenIP(char* buf, size_t size);
  static char* GetCustomerScreenPort(char* buf, size_t size);
  static char* GetCustomerScreenWaitNum(char* buf, size_t size);
  static std::string GetCustomerScreenIP();
  static std::string GetCustomerScreenPort();
  static std::string GetCustomerScreenWaitNum();
  static int SetCustomerScreenIP(const char* list);
  static int SetCustomerScreenPort(const char* list);
  static int SetCustomerScreenWaitNum(const char* list);

  // ---- [DBServer] (the HIS connection)
  static int GetDBConnect();
  static int SetDBConnect(int value);
  static int GetDBType();
  static int SetDBType(int value);
  static int GetDBVersion();
  static int SetDBVersion(int value);
  static int GetDBPort();
  static int SetDBPort(int value);
  static int GetUpdateInterval();
  static int SetUpdateInterval(int seconds);
  // Seconds the HIS may take to take a connection (HisConnectTimeout,
  // default 5) and to answer a query (HisQueryTimeout, default 30); a
  // value below 1 reads as the default where they are used.
  static int GetHisConnectTimeout();
  static int SetHisConnectTimeout(int seconds);
  static int GetHisQueryTimeout();
  static int SetHisQueryTimeout(int seconds);

  // ---- [ServerDB]: the account on the address server's MySQL database
  // ("kq_wynd" both by default).
  static std::string GetServerDbUser();
  static int SetServerDbUser(const char* user);
  static std::string GetServerDbPassword();
  static int SetServerDbPassword(const char* password);
};
