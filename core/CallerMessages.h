// Messages the host sends to caller handsets on its own: the patient a
// change is about, the waiting count of a window and the pages of a
// handset's patient list. Each is framed with a blank after the colon and
// goes to port 5020 of the handset's IP. Texts are GBK; a CR or LF in a
// patient's text becomes a blank, so a text never makes a line of its own.
#pragma once
#include <string>

#include "PatientNotice.h"

// "PD_SendPatient": CmdValue = the operation code, DeviceNum = the new
// window, CurrentPatient = "sn,ticket,code,name,state time,dispensary,new
// state", WaitCount, Id; queued until the handset answers
// "PD_SendPatientOK". 1 when queued, 0 when refused (no IP).
int zv_action_Send_PD_SendPatient(const char* ip, const PatientNotice& notice, int wait_count);
// "PD_SendWaitCount": DeviceNum, WaitCount, MsgId; sent once. 1 when sent,
// 0 when refused (no IP).
int zv_action_Send_PD_SendWaitCount(const char* ip, int window, int wait_count);
// "PD_PatientUpdate": Num = "page/pages/update", Msg = the page text,
// MsgId; sent once. 1 when sent, 0 when refused (no IP, or a page that does
// not fit its 4096-byte buffer).
int zv_action_Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                                    const std::string& text);
