/*
 * Holds one constant label set per language and picks among them by exact code. The sets are
 * filled by position, so the order of the fields in MenuLabels decides what each text means. The
 * texts are views of string literals and the sets are constants, so a returned reference stays
 * valid for the whole run.
 */
#include "desktop/menu_labels.h"

namespace zq::desktop {

namespace {

// The texts follow the field order of MenuLabels. Swapping two still compiles and mislabels both
// entries, and leaving one out shifts the rest and leaves check_updates empty. "Quit Zelqo" stands
// twice on purpose of position: 16th as quit_app and 23rd as tray_quit.
constexpr MenuLabels kEn{"Zelqo", "File", "Edit", "View", "Window", "Help",
                         "Undo", "Redo", "Cut", "Copy", "Paste", "Select All",
                         "Hide Zelqo", "Hide Others", "Show All", "Quit Zelqo", "Close Window", "Minimize",
                         "Enter Full Screen", "About Zelqo", "Services",
                         "Show Main Window", "Quit Zelqo", "In Progress", "Todo + In Progress", "Check for Updates..."};

// Line breaks here follow text width, not field groups: "Minimizar" opens a line but is still the
// 18th text, minimize.
constexpr MenuLabels kEs{"Zelqo", "Archivo", "Edición", "Visualización", "Ventana", "Ayuda",
                         "Deshacer", "Rehacer", "Cortar", "Copiar", "Pegar", "Seleccionar todo",
                         "Ocultar Zelqo", "Ocultar otros", "Mostrar todo", "Salir de Zelqo", "Cerrar ventana",
                         "Minimizar", "Pantalla completa", "Acerca de Zelqo", "Servicios",
                         "Mostrar ventana principal", "Salir de Zelqo", "En progreso", "Pendiente + En progreso",
                         "Buscar actualizaciones..."};

constexpr MenuLabels kFr{"Zelqo", "Fichier", "Édition", "Présentation", "Fenêtre", "Aide",
                         "Annuler", "Rétablir", "Couper", "Copier", "Coller", "Tout sélectionner",
                         "Masquer Zelqo", "Masquer les autres", "Tout afficher", "Quitter Zelqo", "Fermer la fenêtre",
                         "Réduire", "Passer en plein écran", "À propos de Zelqo", "Services",
                         "Afficher la fenêtre principale", "Quitter Zelqo", "En cours", "À faire + En cours",
                         "Vérifier les mises à jour..."};

constexpr MenuLabels kJa{"Zelqo", "ファイル", "編集", "表示", "ウインドウ", "ヘルプ",
                         "取り消す", "やり直す", "カット", "コピー", "ペースト", "すべてを選択",
                         "Zelqoを隠す", "ほかを隠す", "すべてを表示", "Zelqoを終了", "ウインドウを閉じる", "しまう",
                         "フルスクリーンにする", "Zelqoについて", "サービス",
                         "メインウインドウを表示", "Zelqoを終了", "進行中", "タスク合計", "アップデートを確認..."};

constexpr MenuLabels kKo{"Zelqo", "파일", "편집", "보기", "윈도우", "도움말",
                         "실행 취소", "실행 복귀", "오려두기", "복사하기", "붙여넣기", "전체 선택",
                         "Zelqo 가리기", "기타 가리기", "모두 보기", "Zelqo 종료", "윈도우 닫기", "최소화",
                         "전체 화면 시작", "Zelqo에 관하여", "서비스",
                         "메인 윈도우 표시", "Zelqo 종료", "진행 중", "할 일+진행 중", "업데이트 확인..."};

constexpr MenuLabels kZhHans{"Zelqo", "文件", "编辑", "显示", "窗口", "帮助",
                             "撤销", "重做", "剪切", "拷贝", "粘贴", "全选",
                             "隐藏 Zelqo", "隐藏其他", "全部显示", "退出 Zelqo", "关闭窗口", "最小化",
                             "进入全屏幕", "关于 Zelqo", "服务",
                             "显示主窗口", "退出 Zelqo", "进行中", "待办+进行中", "检查更新..."};

// Not a character-by-character conversion of the set above: undo, for one, is "還原" here and "撤销"
// there, so each needs its own edit.
constexpr MenuLabels kZhHant{"Zelqo", "檔案", "編輯", "顯示方式", "視窗", "輔助說明",
                             "還原", "重做", "剪下", "拷貝", "貼上", "全選",
                             "隱藏 Zelqo", "隱藏其他", "全部顯示", "結束 Zelqo", "關閉視窗", "縮到最小",
                             "進入全螢幕", "關於 Zelqo", "服務",
                             "顯示主視窗", "結束 Zelqo", "進行中", "待辦+進行中", "檢查更新..."};

}  // namespace

// "BROWSER" has no case here and would give English, so a setting has to go through
// resolve_menu_language first.
const MenuLabels& menu_labels(std::string_view code) {
  if (code == "ES") return kEs;
  if (code == "FR") return kFr;
  if (code == "JA") return kJa;
  if (code == "KO") return kKo;
  if (code == "ZH_HANS") return kZhHans;
  if (code == "ZH_HANT") return kZhHant;
  // Serves "EN" as well as unknown codes. A code added to kMenuLanguageCodes without a case above
  // would quietly get English too.
  return kEn;
}

}  // namespace zq::desktop
