/*
 * Looks up a term by row and use mode in a fixed table; the wrappers add the current mode and the
 * conversion to UTF-16.
 */
#include "UseModeTerm.h"

#include "SysCfg.h"
#include "platform/gbk.h"

namespace {

// Rows 21 to 28 are spare and empty.
const char* const kTerms[kUseModeTermRows][3] = {
    {"取药", "输液", "抽血"},
    {"药房管理", "输液室管理", "抽血室管理"},
    {"取药叫号", "输液叫号", "抽血叫号"},
    {"已发放：%d", "已输液：%d", "已抽血：%d"},
    {"取药信息列表", "输液病人列表", "抽血病人列表"},
    {"已呼叫/已过号/已发放列表", "已呼叫/已过号/已输液列表", "已呼叫/已过号/已抽血列表"},
    {"已发放", "已输液", "已抽血"},
    {"发放", "输液", "抽血"},
    {"发放中...", "输液中...", "抽血中..."},
    {"中药房 ", "输液室 ", "抽血室 "},
    {"药房", "输液室", "抽血室"},
    {"删除药房信息失败！", "删除输液室信息失败！", "删除抽血室信息失败！"},
    {"药房名称冲突，请更改！", "输液室名称冲突，请更改！", "抽血室名称冲突，请更改！"},
    {"原药房名称：", "原输液室名称：", "原抽血室名称："},
    {"编辑药房名称", "编辑输液室名称", "编辑抽血室名称"},
    {"添加药房信息", "添加输液室信息", "添加抽血室信息"},
    {"发放时间", "输液时间", "抽血时间"},
    {"药房名称：", "输液室名称：", "抽血室名称"},
    {"药房信息", "输液室信息", "抽血室信息"},
    {"药房：", "输液室：", "抽血室："},
    {"药房名", "输液室", "抽血室"},
    {"", "", ""}, {"", "", ""}, {"", "", ""}, {"", "", ""},
    {"", "", ""}, {"", "", ""}, {"", "", ""}, {"", "", ""},
};

}  // namespace

const char* GetUseModeTermFor(int row, int mode) {
  if (row < 0 || row >= kUseModeTermRows) return nullptr;
  int col = (mode == 1 || mode == 2) ? mode : 0;
  const char* text = kTerms[row][col];
  // Rows 21 to 28 are empty in column 0 too, so they give an empty text, not null; null marks a
  // bad row only.
  return *text ? text : kTerms[row][0];
}

const char* GetUseModeTermA(int row) { return GetUseModeTermFor(row, CSysCfg::GetUseMode()); }

std::u16string GetUseModeTerm(int row) {
  // The null of a bad row is caught here, before the conversion. For row 0 in mode 1 the infusion
  // word is converted.
  const char* text = GetUseModeTermA(row);
  return text ? rx::gbk_to_utf16(text) : std::u16string();
}
