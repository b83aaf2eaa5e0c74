#include "common/result_codes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace orva::result_codes {
namespace {

constexpr const char* kControl = "QXB_KRDS_ORVA";
constexpr const char* kReaderKit = "ORVA_ReaderKit";
constexpr const char* kWqkt = "WQKT_API";

// Member groups: a dispatch method and the operation it runs share their codes.
#define ORVA_INFO "NTgetICCardInfo NBNTgetICCardInfo IC_GetInfo"
#define ORVA_ARQC "NTgenARQC IC_GenARQC"
#define ORVA_SCRIPT "NTARPCICScript NBNTARPCICScript IC_ARPC_ExeICScript"
#define ORVA_LOGS "NTGetTxDetail NTGetQcDetail IC_GetTxDetail IC_GetAmtTxDetail"
#define ORVA_PIN "NTVerifyOfflinePinCode IC_VerifyOfflinePinCode"
#define ORVA_POWEROFF "NTPOWEROFF IC_PowerOff"
#define ORVA_BALANCE "NtGetBalance IC_GetBalance"
#define ORVA_STATUS "NtGetAppStatus IC_AppStatus"
#define ORVA_NUMBER \
  "NtGetCardNumber NBNtGetCardNumber NtGGetCardNumber NBNtGGetCardNumber IC_GetCardNumber"
#define ORVA_STRIPE_READ "NtReadCard MAG_ReadMagCard ReadMagCard"
#define ORVA_STRIPE_WRITE "NtWriteCard MAG_WriteMagCard WriteMagCard"
#define ORVA_STRIPE ORVA_STRIPE_READ " " ORVA_STRIPE_WRITE
#define ORVA_OPENS ORVA_INFO " " ORVA_ARQC " " ORVA_SCRIPT " " ORVA_LOGS " " ORVA_PIN " " ORVA_POWEROFF " " ORVA_NUMBER
#define ORVA_SELECTING ORVA_INFO " " ORVA_PIN " " ORVA_BALANCE

#define ORVA_RK_COMMANDS                                                                          \
  "Control_Beep Control_LED ContactCard_CheckState ContactCard_PowerOn ContactCard_PowerOff "     \
  "ContactlessCard_Activate ContactlessCard_Halt ICC_Exchange ContactlessMemoryCard_Activate "    \
  "ContactlessMemoryCard_ConfirmKey ContactlessMemoryCard_ReadBlock "                              \
  "ContactlessMemoryCard_WriteBlock ContactlessMemoryCard_ReadVal ContactlessMemoryCard_WriteVal " \
  "ContactlessMemoryCard_AddVal ContactlessMemoryCard_SubVal ContactlessMemoryCard_LoadKey "      \
  "Change_ICBaudrate Get_ICModuleInfo ContactCard_SetMCardType ContactCard_IdentifyMCardType "    \
  "ContactCard_InitMCardPin ContactCard_ConfirmMCardPin ContactCard_ReadMCardData "               \
  "ContactCard_WriteMCardData ContactCard_InitMCardPin_102 ContactCard_ConfirmMCardPin_102 "      \
  "ContactCard_EraseCard ContactCard_FuseCard ContactCard_M4442ReadErrCounter"
#define ORVA_WQ_ONLY "Change_Baudrate Get_ICVer Get_Version"

constexpr const char* kRunDoctor = "run `orva-doctor`: it shows the port map and whether the port opens";

constexpr Entry kEntries[] = {
    // ---- the control: reader link --------------------------------------------------------
    {-1, kControl, "reader link", "PBOC20_TAVO_OpenCOM OpenMagCom",
     "the port number is outside 0 to 16; nothing was opened",
     "a wrong port argument (sPort/Port) in the page or application",
     "the port argument of the call; ports above 10 mean COM number times 10 plus a gate digit", nullptr},
    {-2, kControl, "reader link", "PBOC20_TAVO_OpenCOM OpenMagCom",
     "the serial port could not be opened",
     "the device does not exist, is held by another program, or the user may not open it",
     "the log's WARN line \"[CSerialPort::Open]COM<n>: ...\" gives the OS reason", nullptr},
    {-3, kControl, "reader link", "PBOC20_TAVO_OpenCOM OpenMagCom",
     "the port opened but the module selection could not be sent",
     "the port is not a reader, or the line broke right after opening",
     "cable and power of the reader; `orva-doctor` finds the port that answers as the reader", nullptr},
    {-1, kControl, "IC exchange", "ICCombo_Commdu",
     "the command frame was not sent: the link is not open",
     "the link was closed under the call (an abort) or never opened", "the log lines before it", nullptr},
    {-2, kControl, "IC exchange", "ICCombo_Commdu",
     "no answer frame began in time (time-out or abort)",
     "no card module answering: reader off, wrong port, wrong baud rate, or an abort",
     "the baud rate argument; the reader's power and cable", nullptr},
    {-3, kControl, "IC exchange", "ICCombo_Commdu", "the answer frame announced length 0",
     "line noise or another device on the port", "the cable; whether another program uses the port", nullptr},
    {-4, kControl, "IC exchange", "ICCombo_Commdu",
     "the rest of the answer frame did not arrive in time (time-out or abort)",
     "a broken line or the reader reset during the answer", "the cable and the reader's power supply", nullptr},
    {-5, kControl, "IC exchange", "ICCombo_Commdu", "the answer frame's check byte does not match",
     "line noise or a wrong baud rate", "the cable; the baud rate argument", nullptr},
    {-6, kControl, "IC exchange", "ICCombo_Commdu", "the byte after the check byte is not ETX",
     "line noise or a wrong baud rate", "the cable; the baud rate argument", nullptr},
    {-9, kControl, "IC module command", "ICC_PowerOff ActiveCard_TypeA_CPU HaltCard_TypeA_CPU DCC_ICC_GetInfo",
     "the reader answered with a status other than 0 (no card, or the card did not answer)",
     "no card in the slot or field, a card put in the wrong way, or a mute card",
     "that a chip card is inserted chip first, or lies on the contactless field", nullptr},
    {-119, kControl, "IC module command", "ICC_PowerOn",
     "the reader refused the contact power-up (status other than 0)",
     "no card in the contact slot, or the card is inserted the wrong way", "the card in the slot", nullptr},
    {-102, kControl, "IC module command", "ICC_SendApdu",
     "the APDU exchange with the card failed (the frame exchange reported an error)",
     "the card was pulled out during the command, or the link broke", "that the card stays in until the end", nullptr},

    // ---- the control: card operations --------------------------------------------------
    {-100, kControl, "card operation", ORVA_ARQC,
     "the transaction text (aryInput) is absent or empty; nothing was opened",
     "the page passed no transaction data", "the aryInput argument", nullptr},
    {-100, kControl, "card operation", ORVA_SCRIPT,
     "lpicappdata is malformed; nothing was opened or sent",
     "the page did not pass back the picData text of NTgenARQC unchanged",
     "that lpicappdata is exactly the picData field of the NTgenARQC answer", nullptr},
    {-100, kControl, "card operation", ORVA_POWEROFF, "Icflag is neither 1 nor 2; nothing was touched",
     "a wrong Icflag argument", "the Icflag argument (1 contact, 2 contactless)", nullptr},
    {-101, kControl, "card operation", ORVA_OPENS,
     "the reader link refused the port number (outside 0 to 16); nothing was opened",
     "a wrong port argument in the page or application", "the port argument of the call", nullptr},
    {-102, kControl, "card operation", ORVA_OPENS,
     "the reader link did not open: the port could not be opened, or the reader did not take the IC module selection",
     "the port is mapped to the wrong device, the device is missing or held by another program, or no right to open it",
     "the log's WARN line \"[CSerialPort::Open]COM<n>: ...\" gives the OS reason; run `orva-doctor`", nullptr},
    {-9, kControl, "card operation", ORVA_ARQC " " ORVA_LOGS,
     "the contact card did not power up (Icflag 1)",
     "no card in the contact slot, or inserted the wrong way", "the card in the contact slot", nullptr},
    {-105, kControl, "card operation", ORVA_INFO " " ORVA_ARQC " " ORVA_PIN " " ORVA_BALANCE " " ORVA_NUMBER,
     "no card powered up (contactless, or neither interface for Icflag 3)",
     "no card in the slot or on the field, or a card without a chip",
     "that a chip card is inserted or lies still on the field; the Icflag argument", nullptr},
    {-2, kControl, "card operation", ORVA_LOGS,
     "the contactless card did not power up (Icflag 2), or neither did (Icflag 3)",
     "no card on the field", "the card on the contactless field; the Icflag argument", nullptr},
    {-106, kControl, "card operation", ORVA_SELECTING,
     "the card's directory could not be read (no application could be chosen)",
     "not a PBOC card, or a card without a payment system directory and no AID list given",
     "the card type; pass the application's AID in AIDList", nullptr},
    {-106, kControl, "card operation", ORVA_ARQC " " ORVA_LOGS " " ORVA_NUMBER,
     "no application could be selected on the card",
     "the AIDs given are not on the card, or the card is not a PBOC card", "the AIDList argument; the card type", nullptr},
    {-107, kControl, "card operation", ORVA_SELECTING,
     "the application selection failed (other than an unreadable directory)",
     "the AIDs given are not on the card, or the card answered with an error", "the AIDList argument; the log's SELECT lines", nullptr},
    {-107, kControl, "card operation", ORVA_ARQC,
     "the application is blocked (SELECT answered 62 83) and the transaction type is not 79",
     "the issuer blocked the card's application", "the card with its issuer", nullptr},
    {-107, kControl, "card operation", ORVA_NUMBER,
     "the chip's card number could not be read (short record read failed)",
     "a card without the usual records, or removed during the read", "the card; the log's READ RECORD lines", nullptr},
    {-108, kControl, "card operation", ORVA_INFO " " ORVA_ARQC " " ORVA_NUMBER,
     "GET PROCESSING OPTIONS failed",
     "the card refused the terminal data, or was removed", "the log's GPO lines and status word", nullptr},
    {-109, kControl, "card operation", ORVA_INFO " " ORVA_ARQC " " ORVA_NUMBER,
     "reading the application's records failed",
     "the card was removed during the read, or a record is malformed", "that the card stays in; the log's READ RECORD lines", nullptr},
    {-109, kControl, "card operation", ORVA_LOGS,
     "load log only: the application has no load log entry (DF4D)",
     "the card keeps no load log", "nothing to repair: the card has no load log", nullptr},
    {-110, kControl, "card operation", ORVA_INFO " " ORVA_NUMBER,
     "the answer could not be built from the card's data",
     "a data object the answer needs is missing on the card", "the TagList argument; the log's answer lines", nullptr},
    {-3, kControl, "card operation", ORVA_ARQC,
     "the first GENERATE AC failed (exchange, status word or answer format)",
     "the card refused the transaction data or was removed", "the transaction text; the log's GENERATE AC lines", nullptr},
    {-182, kControl, "card operation", ORVA_SCRIPT, "ARPC is empty",
     "the bank host's answer was not passed", "the ARPC argument", nullptr},
    {-185, kControl, "card operation", ORVA_SCRIPT,
     "issuer authentication failed (not supported, exchange error, or status not 90 00) and the type is not 79",
     "the host's ARPC does not match this card's cryptogram, or another card was inserted",
     "that the same card stays in between NTgenARQC and NTARPCICScript; the host's answer", nullptr},
    {-186, kControl, "card operation", ORVA_SCRIPT,
     "the second GENERATE AC failed", "the card was removed or refused the completion",
     "the log's finish_load lines", nullptr},
    {-187, kControl, "card operation", ORVA_SCRIPT, "the issuer script is not a well-formed template 72",
     "the host's answer is damaged", "the host's script data", nullptr},
    {-188, kControl, "card operation", ORVA_SCRIPT, "an issuer script command failed",
     "the card refused a script command", "Scriptresult and the log's script lines", nullptr},
    {-10, kControl, "card operation", ORVA_LOGS,
     "reading the log failed (exchange error, unexpected status word, malformed format answer)",
     "the card was removed, or keeps its log in another format", "the log's READ RECORD lines", nullptr},
    {-32, kControl, "card operation", ORVA_PIN,
     "VERIFY failed otherwise: exchange error, 69 83 (PIN blocked), 69 84 or another status",
     "the PIN is blocked, or the card was removed", "the log's VERIFY line; the card's PIN state with its issuer", nullptr},
    {-50, kControl, "card operation", ORVA_PIN, "the card has no PIN try counter (GET DATA answered 6A 88)",
     "the card does not support offline PIN", "the card type", nullptr},
    {-51, kControl, "card operation", ORVA_PIN, "GET DATA of the try counter answered another status than 90 00 or 6A 88",
     "the card refused the command", "the log's GET DATA line", nullptr},
    {-52, kControl, "card operation", ORVA_PIN, "the try counter answer is not 9F 17 with length 1",
     "a card with an unusual answer", "the log's GET DATA line", nullptr},
    {-2, kControl, "card operation", ORVA_PIN, "the GET DATA exchange failed",
     "the card was removed, or the link broke", "that the card stays in; the cable", nullptr},
    {0, kControl, "card operation", ORVA_PIN, "the PIN is wrong and no try is left, or the counter was already 0",
     "the PIN is blocked", "the card with its issuer", nullptr},
    {-1, kControl, "card operation", ORVA_BALANCE " " ORVA_STATUS, "the reader link did not open",
     "wrong port, missing device or no right to open it", kRunDoctor, nullptr},
    {-9, kControl, "card operation", ORVA_BALANCE,
     "reading the balance (GET DATA 9F79) failed; NtGetBalance then shows it only in sBalance",
     "the card has no electronic cash, or was removed", "the card type; the log's GET DATA line", nullptr},
    {-2, kControl, "card operation", ORVA_STATUS, "no card powered up",
     "no card, or an abort during the power-up", "the card; the Icflag argument", nullptr},
    {-3, kControl, "card operation", ORVA_STATUS,
     "the status is unknown: selection failed, both applications absent, or the probe failed",
     "not a PBOC debit/credit card", "the card type", nullptr},
    {1, kControl, "card operation", ORVA_STATUS, "the application is blocked (SELECT answered 62 83)",
     "the issuer blocked the card", "the card with its issuer", nullptr},
    {-9, kControl, "card operation", ORVA_NUMBER, "every source named in the read order failed",
     "no card presented in time, or a card without a readable number", "the sTagList read order; the card", nullptr},
    {1, kControl, "card operation", ORVA_NUMBER,
     "another card-number read is running, or the read was aborted",
     "a second call while the first waits, or NtAbortReadCard", "that the page does not start a second read", nullptr},

    // ---- the control: kernel steps (their codes appear in the log) -----------------------
    {-2, kControl, "kernel step", "SelectADF SelectPSE GetProcessOption Read_AFL GetDataValue External_Auth Init_for_Load finish_load ExecScript",
     "the card exchange failed", "the card was removed or the link broke", "the IC exchange lines before it", nullptr},
    {-11, kControl, "kernel step", "SelectADF SelectPSE GetProcessOption Read_AFL GetDataValue External_Auth Init_for_Load finish_load",
     "the card answered an unexpected status word", "the card refused the command", "the status word in the log line before it", nullptr},
    {-12, kControl, "kernel step", "SelectADF SelectPSE GetProcessOption Read_AFL AnlyScript",
     "a card answer or the script is malformed", "an unusual card, or damaged host data", "the hex dump in the log", nullptr},
    {-13, kControl, "kernel step", "SelectADF GetDataValue", "a required data object is missing from the card's answer",
     "an unusual card", "the hex dump in the log", nullptr},
    {-15, kControl, "kernel step", "GetProcessOption External_Auth",
     "AIP or AFL missing, or the card does not support issuer authentication", "an unusual card", "the GPO answer in the log", nullptr},
    {-16, kControl, "kernel step", "SelectADF SelectPSE", "the card is blocked (SELECT answered 6A 81)",
     "the card itself is blocked", "the card with its issuer", nullptr},
    {-3, kControl, "kernel step", "SelectADFStatus", "neither application was found (6A 82)",
     "not a PBOC debit/credit card", "the card type", nullptr},
    {-4, kControl, "kernel step", "SelectADF", "GET RESPONSE after 62 83 failed",
     "the card was removed", "that the card stays in", nullptr},
    {-21, kControl, "kernel step", "Read_AFL ReadIc_data_JL",
     "an AFL entry names SFI 0 or 31, or the expiry date (5F24) is missing", "an unusual card", "the GPO answer in the log", nullptr},
    {-22, kControl, "kernel step", "Read_AFL ReadIc_data_JL",
     "an AFL entry's first record is 0, or the balance (G) could not be read", "an unusual card", "the log's lines before it", nullptr},
    {-23, kControl, "kernel step", "Read_AFL ReadIc_data_JL",
     "an AFL entry's last record is below its first, or the H item could not be read", "an unusual card", "the log's lines before it", nullptr},
    {-24, kControl, "kernel step", "Read_AFL ReadIc_data_JL",
     "a record does not start with template 70, or the K item could not be read", "an unusual card", "the log's lines before it", nullptr},
    {-25, kControl, "kernel step", "Read_AFL ReadIc_data_JL", "a data object overruns its record or its store",
     "a malformed record", "the hex dump in the log", nullptr},
    {-26, kControl, "kernel step", "Read_AFL ReadIc_data_JL", "a data object came twice, or an answer item failed",
     "a malformed card", "the hex dump in the log", nullptr},
    {-27, kControl, "kernel step", "GetProcessOption Read_AFL Init_for_Load finish_load",
     "lengths in a card answer do not add up", "a malformed card answer", "the hex dump in the log", nullptr},
    {-28, kControl, "kernel step", "Read_AFL", "an offline authentication record is not a template 70",
     "a malformed card", "the hex dump in the log", nullptr},
    {-34, kControl, "kernel step", "GetProcessOption Init_for_Load finish_load", "the answer's template is neither 80 nor 77",
     "a malformed card answer", "the hex dump in the log", nullptr},
    {-54, kControl, "kernel step", "Ic_PinVerify", "VERIFY answered 69 83: the PIN is blocked",
     "too many wrong PINs", "the card with its issuer", nullptr},
    {-55, kControl, "kernel step", "Ic_PinVerify", "VERIFY answered 69 84",
     "the card's PIN data are unusable", "the card with its issuer", nullptr},
    {-56, kControl, "kernel step", "Ic_PinVerify", "VERIFY failed otherwise (exchange or another status)",
     "the card was removed", "the log's VERIFY line", nullptr},
    {-99, kControl, "kernel step", "lf_MutilSelectADF lf_MutilSelectADF_JL",
     "the card's directory could not be read", "no payment system directory on the card", "pass the AID in AIDList", nullptr},

    // ---- the control: magnetic stripe --------------------------------------------------
    {-1, kControl, "magnetic stripe", ORVA_STRIPE,
     "the port number is refused, the module said failure, or the link was already closed",
     "a wrong port argument, or a stripe the module could not read or write", "the port argument; swipe again evenly", nullptr},
    {-2, kControl, "magnetic stripe", ORVA_STRIPE, "the serial port could not be opened",
     "wrong port mapping, missing device, or no right to open it",
     "the log's WARN line \"[CSerialPort::Open]COM<n>: ...\" gives the OS reason; run `orva-doctor`", nullptr},
    {-3, kControl, "magnetic stripe", ORVA_STRIPE,
     "no answer in time (the stripe module was reset), or the module selection failed",
     "no card swiped within the time-out, or not a reader on the port", "the sTimeout argument; the reader's cable", nullptr},
    {-4, kControl, "magnetic stripe", ORVA_STRIPE, "the module's first answer byte was not ESC",
     "line noise, a wrong baud rate or another device on the port", "the baud rate argument; the cable", nullptr},
    {-1001, kControl, "magnetic stripe", ORVA_STRIPE_WRITE, "track 1 is too long to write",
     "the page passed too long a track text", "the sTr1Data argument", nullptr},
    {-1002, kControl, "magnetic stripe", ORVA_STRIPE_WRITE, "track 2 is longer than 37 characters",
     "the page passed too long a track text", "the sTr2Data argument", nullptr},
    {-1003, kControl, "magnetic stripe", ORVA_STRIPE_WRITE, "track 3 is longer than 104 characters",
     "the page passed too long a track text", "the sTr3Data argument", nullptr},
    {-1102, kControl, "magnetic stripe", ORVA_STRIPE, "mode 1 (track 1 alone) is refused",
     "the page asked for track 1 alone", "the sMode argument (2, 3, 23 or 123)", nullptr},
    {11, kControl, "magnetic stripe", ORVA_STRIPE_READ " " ORVA_STRIPE_WRITE,
     "the wait was ended by NtAbortReadCard", "the teller or the page aborted", "nothing: an abort is not a fault", nullptr},

    // ---- the control: automation results ---------------------------------------------
    {static_cast<std::int32_t>(0x80004001u), kControl, "automation", "Invoke", "not implemented",
     "the member is declared but has no implementation here", "the member name", "E_NOTIMPL"},
    {static_cast<std::int32_t>(0x80004002u), kControl, "automation", "QueryInterface", "interface not supported",
     "the container asked for an interface the control does not have", "the container's version", "E_NOINTERFACE"},
    {static_cast<std::int32_t>(0x80004003u), kControl, "automation", "Invoke GetIDsOfNames", "null pointer",
     "a container passed a null pointer", "the container", "E_POINTER"},
    {static_cast<std::int32_t>(0x80004005u), kControl, "automation", "Invoke DllRegisterServer DllUnregisterServer", "failed",
     "the call failed without a more precise reason; for (un)registration: no registry directory", "the message printed with it", "E_FAIL"},
    {static_cast<std::int32_t>(0x80070005u), kControl, "automation", "DllRegisterServer DllUnregisterServer", "access denied",
     "no right to write the registry (system-wide needs root)", "run as root, or set ORVA_REGISTRY_DIR", "E_ACCESSDENIED"},
    {static_cast<std::int32_t>(0x8000FFFFu), kControl, "automation", "Invoke", "unexpected call",
     "a call that is not valid in the control's state", "the order of calls", "E_UNEXPECTED"},
    {static_cast<std::int32_t>(0x8007000Eu), kControl, "automation", "Invoke", "out of memory",
     "the machine is out of memory", "the machine's memory", "E_OUTOFMEMORY"},
    {static_cast<std::int32_t>(0x80070057u), kControl, "automation", "Invoke", "invalid argument",
     "an argument the control cannot take", "the arguments", "E_INVALIDARG"},
    {static_cast<std::int32_t>(0x80040110u), kControl, "automation", "CreateInstance", "no aggregation",
     "the container tried to aggregate the control", "the container", "CLASS_E_NOAGGREGATION"},
    {static_cast<std::int32_t>(0x80040111u), kControl, "automation", "DllGetClassObject", "class not available",
     "the module does not serve the class asked for", "the registration: `orva-ctl register`", "CLASS_E_CLASSNOTAVAILABLE"},
    {static_cast<std::int32_t>(0x80020001u), kControl, "automation", "Invoke", "unknown interface",
     "the container passed an interface id other than IID_NULL", "the container", "DISP_E_UNKNOWNINTERFACE"},
    {static_cast<std::int32_t>(0x80020003u), kControl, "automation", "Invoke", "member not found",
     "no member of that id, or a method called as a property (or the reverse)", "`orva-ctl --list`", "DISP_E_MEMBERNOTFOUND"},
    {static_cast<std::int32_t>(0x80020005u), kControl, "automation", "Invoke", "type mismatch",
     "an argument cannot be converted to the declared type", "`orva-ctl --list` shows the types", "DISP_E_TYPEMISMATCH"},
    {static_cast<std::int32_t>(0x80020006u), kControl, "automation", "GetIDsOfNames", "unknown name",
     "no member of that name (names are case-sensitive)", "`orva-ctl --list`", "DISP_E_UNKNOWNNAME"},
    {static_cast<std::int32_t>(0x80020007u), kControl, "automation", "Invoke", "no named arguments",
     "the container passed named arguments", "pass the arguments in order", "DISP_E_NONAMEDARGS"},
    {static_cast<std::int32_t>(0x80020009u), kControl, "automation", "Invoke", "exception",
     "the member failed internally", "the log", "DISP_E_EXCEPTION"},
    {static_cast<std::int32_t>(0x8002000Au), kControl, "automation", "Invoke", "out of range",
     "a number does not fit the declared type (I2: -32768 to 32767)", "the numeric arguments", "DISP_E_OVERFLOW"},
    {static_cast<std::int32_t>(0x8002000Eu), kControl, "automation", "Invoke", "wrong number of arguments",
     "the call passed more or fewer arguments than the member takes", "`orva-ctl --list`", "DISP_E_BADPARAMCOUNT"},
    {static_cast<std::int32_t>(0x80040200u), kControl, "automation", "DllRegisterServer DllUnregisterServer",
     "type library registration failed", "the registry directory is not writable", "the registry's directory and its rights", "SELFREG_E_TYPELIB"},
    {static_cast<std::int32_t>(0x80040201u), kControl, "automation", "DllRegisterServer DllUnregisterServer",
     "class registration failed", "the registry directory is not writable", "the registry's directory and its rights", "SELFREG_E_CLASS"},

    // ---- ORVA_ReaderKit ---------------------------------------------------------------
    {-1, kReaderKit, "export", "Open_Com Close_Com Sel_Module Set_Bank Get_DevInfo ORVA_OpenICReader " ORVA_RK_COMMANDS,
     "the port is not open or could not be opened (a write failed); the generic failure of many exports",
     "Open_Com was not called or failed: wrong port, missing device, no right to open it", kRunDoctor, nullptr},
    {-2, kReaderKit, "export", "Get_DevInfo " ORVA_RK_COMMANDS, "the first part of an answer did not arrive in time",
     "no reader answering: wrong port, wrong baud rate, reader off", "the baud rate; the reader's cable and power", nullptr},
    {-3, kReaderKit, "export", ORVA_RK_COMMANDS, "an answer did not start with the expected byte (STX)",
     "line noise, a wrong bank mode (Set_Bank) or another device on the port", "the bank mode; the cable", nullptr},
    {-4, kReaderKit, "export", ORVA_RK_COMMANDS, "the rest of an answer did not arrive in time",
     "a broken line or the reader reset", "the cable and the reader's power supply", nullptr},
    {-5, kReaderKit, "export", ORVA_RK_COMMANDS, "the answer's check byte did not match",
     "line noise or a wrong baud rate", "the cable; the baud rate", nullptr},
    {-6, kReaderKit, "export", ORVA_RK_COMMANDS, "the answer's end byte was not ETX",
     "line noise or a wrong baud rate", "the cable; the baud rate", nullptr},
    {-9, kReaderKit, "export", ORVA_RK_COMMANDS,
     "the reader answered with a non-zero status (the card or module refused)",
     "no card, a card of another type, a wrong key or block number", "the card and the arguments", nullptr},
    {-1, kReaderKit, "export", "ReadMagCard WriteMagCard", "the module answered failure (\"q\"), or the selector is invalid",
     "a badly swiped or blank stripe; a selector other than 2, 3 or 23", "swipe again; the selector argument", nullptr},
    {-2, kReaderKit, "export", "ReadMagCard WriteMagCard", "the command was not sent (port not open)",
     "Open_Com was not called or failed", kRunDoctor, nullptr},
    {-3, kReaderKit, "export", "ReadMagCard WriteMagCard", "no answer within the time-out; the cancel sequence was sent",
     "no card swiped in time", "the time-out argument", nullptr},
    {-4, kReaderKit, "export", "ReadMagCard WriteMagCard", "the first answer byte was not ESC",
     "line noise or another device on the port", "the cable; the bank mode", nullptr},
    {2, kReaderKit, "export", "ReadMagCard WriteMagCard", "(selector 23) only track 2 was read or written",
     "track 3 is blank or damaged", "the card's track 3", nullptr},
    {3, kReaderKit, "export", "ReadMagCard WriteMagCard", "(selector 23) only track 3 was read or written",
     "track 2 is blank or damaged", "the card's track 2", nullptr},
    {-11, kReaderKit, "export", "ReadCard", "the ID module's answer header did not arrive within 3000 ms",
     "no ID card on the module, or the module is not selected", "the ID card's position on the reader", nullptr},
    {-21, kReaderKit, "export", "ReadCard", "the ID answer's body did not arrive within 2000 ms",
     "the card was moved during the read", "hold the ID card still", nullptr},
    {-41, kReaderKit, "export", "ReadCard", "the ID answer's check failed, or it is too short or too long",
     "line noise or the card moved", "read again; the cable", nullptr},
    {-51, kReaderKit, "export", "ReadCard", "the ID module's status was not 00 00 90",
     "no ID card, or the module could not read it", "the ID card's position", nullptr},
    {-1, kReaderKit, "export", "GetPhotoBMP", "the photo file zp.wlt could not be written, or the decoder is missing",
     "no write right in the current directory, or the photo decoder library is not installed", "`orva-doctor`; the process's directory", nullptr},
    {-1, kReaderKit, "export", "ORVA_CloseICReader ORVA_GetICReaderInfo ORVA_ICPowerOn ORVA_ICPowerOff",
     "the reader or card command failed", "no card, or the reader is not open", "ORVA_OpenICReader's result; the card", nullptr},
    {-1, kReaderKit, "export", "ORVA_GetICCardInfo", "no application found (no PSE, a bad directory, or no entry)",
     "not a PBOC card", "the card type", nullptr},
    {-2, kReaderKit, "export", "ORVA_GetICCardInfo", "every candidate failed selection or answered 69 85 to GPO",
     "the card's applications refused", "the card type", nullptr},
    {-3, kReaderKit, "export", "ORVA_GetICCardInfo", "GET PROCESSING OPTIONS failed or its answer lacks AIP or AFL",
     "an unusual card", "the card type", nullptr},
    {-4, kReaderKit, "export", "ORVA_GetICCardInfo", "an AFL entry is invalid, or a record was not read or is malformed",
     "the card was removed, or a malformed card", "that the card stays in", nullptr},

    // ---- WQKT_API -----------------------------------------------------------------------
    {-1, kWqkt, "export", "Open_Com Close_Com Sel_Module Disable_Module " ORVA_RK_COMMANDS " " ORVA_WQ_ONLY,
     "the port or HID device is not open, a write failed, or an argument was refused",
     "Open_Com was not called or failed; no HID reader of vendor 0471 found; no right to open the device",
     "run `orva-doctor`: it lists the serial ports and the HID readers", nullptr},
    {-2, kWqkt, "export", ORVA_RK_COMMANDS " " ORVA_WQ_ONLY, "the first part of an answer did not arrive in time",
     "no reader answering on the chosen transport", "the transport argument; the reader's cable", nullptr},
    {-3, kWqkt, "export", ORVA_RK_COMMANDS " " ORVA_WQ_ONLY, "an answer did not start with the expected byte (STX)",
     "line noise or another device", "the cable", nullptr},
    {-4, kWqkt, "export", ORVA_RK_COMMANDS " " ORVA_WQ_ONLY, "the rest of an answer did not arrive in time",
     "a broken line or the reader reset", "the cable and power", nullptr},
    {-5, kWqkt, "export", ORVA_RK_COMMANDS " " ORVA_WQ_ONLY, "the check byte did not match, or (HID) no answer in time",
     "line noise; over HID a reader that stopped answering", "the cable; re-plug the USB reader", nullptr},
    {-6, kWqkt, "export", ORVA_RK_COMMANDS " " ORVA_WQ_ONLY, "the answer's end byte was not ETX",
     "line noise", "the cable", nullptr},
    {-9, kWqkt, "export", ORVA_RK_COMMANDS, "the reader answered with a non-zero status",
     "no card, or the card or module refused", "the card and the arguments", nullptr},
    {-1, kWqkt, "export", "Mag_ReadSingleTrk Mag_WriteSingleTrk Mag_ReadDoubleTrk Mag_WriteDoubleTrk",
     "invalid track or length, not sent, or the module answered failure or garbage",
     "a badly swiped stripe, or wrong arguments", "swipe again; the track and length arguments", nullptr},
    {-2, kWqkt, "export", "Mag_ReadDoubleTrk", "the first answer byte is not ESC, or the serial answer lacks its track markers",
     "line noise, a blank stripe", "swipe again", nullptr},
    {-4, kWqkt, "export", "Mag_ReadSingleTrk Mag_WriteSingleTrk Mag_ReadDoubleTrk Mag_WriteDoubleTrk",
     "serial: no answer or verdict within the time-out; the cancel string was sent",
     "no card swiped in time", "the time-out argument", nullptr},
    {-5, kWqkt, "export", "Mag_ReadSingleTrk Mag_WriteSingleTrk Mag_ReadDoubleTrk Mag_WriteDoubleTrk",
     "HID: no answer within the time-out; the cancel string was sent", "no card swiped in time", "the time-out argument", nullptr},
    {-11, kWqkt, "export", "ReadCard", "the ID module's answer header did not arrive in time",
     "no ID card on the module", "the ID card's position", nullptr},
    {-21, kWqkt, "export", "ReadCard", "the ID answer's body did not arrive in time", "the card was moved",
     "hold the ID card still", nullptr},
    {-41, kWqkt, "export", "ReadCard", "the ID answer's check failed, or it is too short or too long",
     "line noise or the card moved", "read again", nullptr},
    {-51, kWqkt, "export", "ReadCard", "the ID module's status was not 00 00 90", "no ID card",
     "the ID card's position", nullptr},
    {-1, kWqkt, "export", "GetPhotoBMP", "the photo file zp.wlt could not be written, or the decoder is missing",
     "no write right in the current directory, or the photo decoder library is not installed", "`orva-doctor`", nullptr},
};

#undef ORVA_INFO
#undef ORVA_ARQC
#undef ORVA_SCRIPT
#undef ORVA_LOGS
#undef ORVA_PIN
#undef ORVA_POWEROFF
#undef ORVA_BALANCE
#undef ORVA_STATUS
#undef ORVA_NUMBER
#undef ORVA_STRIPE_READ
#undef ORVA_STRIPE_WRITE
#undef ORVA_STRIPE
#undef ORVA_OPENS
#undef ORVA_SELECTING
#undef ORVA_RK_COMMANDS
#undef ORVA_WQ_ONLY

bool is_automation(std::int32_t code) { return code < -0x10000; }

}  // namespace

std::span<const Entry> all() { return kEntries; }

bool has_member(const Entry& entry, std::string_view member) {
  std::string_view rest = entry.members;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == member) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

std::vector<const Entry*> find(std::int32_t code, std::string_view member) {
  std::vector<const Entry*> found;
  for (const Entry& entry : kEntries) {
    if (entry.code == code && (member.empty() || has_member(entry, member))) found.push_back(&entry);
  }
  return found;
}

const Entry* find_one(std::int32_t code, std::string_view member) {
  const auto found = find(code, member);
  return found.size() == 1 ? found.front() : nullptr;
}

std::string code_text(std::int32_t code) {
  char text[16];
  if (is_automation(code)) {
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  } else {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(code));
  }
  return text;
}

std::optional<std::int32_t> parse_code(std::string_view text) {
  for (const Entry& entry : kEntries) {
    if (entry.name != nullptr && text == entry.name) return entry.code;
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  std::int32_t value = 0;
  const char* first = text.data();
  if (!text.empty() && text[0] == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string explain(std::span<const Entry* const> entries) {
  std::string text;
  for (const Entry* entry : entries) {
    if (!text.empty()) text += '\n';
    text += code_text(entry->code);
    if (entry->name != nullptr) text += std::string(" ") + entry->name;
    text += std::string(": ") + entry->meaning + "\n";
    text += std::string("  from:    ") + entry->deliverable + ", " + entry->layer + "\n";
    text += std::string("  members: ") + entry->members + "\n";
    text += std::string("  cause:   ") + entry->cause + "\n";
    text += std::string("  check:   ") + entry->check + "\n";
  }
  return text;
}

namespace {

// A table cell: '|' would end the cell early.
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string members_cell(std::string_view members) {
  std::string out;
  while (!members.empty()) {
    const std::size_t space = members.find(' ');
    if (!out.empty()) out += ", ";
    out += "`" + std::string(members.substr(0, space)) + "`";
    if (space == std::string_view::npos) break;
    members.remove_prefix(space + 1);
  }
  return out;
}

}  // namespace

std::string markdown() {
  std::string text =
      "# Result codes\n"
      "\n"
      "Generated by the build from the table in `common/result_codes.cpp`; do not edit.\n"
      "`orva-ctl explain CODE [MEMBER]` prints the same entries.\n"
      "\n"
      "The same number means different things in different members: look a code up\n"
      "together with the method, export or operation that returned it.\n";
  const char* deliverable = "";
  const char* layer = "";
  for (const Entry& entry : kEntries) {
    if (std::string_view(deliverable) != entry.deliverable) {
      deliverable = entry.deliverable;
      layer = "";
      text += std::string("\n## ") + deliverable + "\n";
    }
    if (std::string_view(layer) != entry.layer) {
      layer = entry.layer;
      text += std::string("\n### ") + layer + "\n\n";
      text += "| code | meaning | members | usual cause | what to check |\n";
      text += "|---|---|---|---|---|\n";
    }
    std::string code = code_text(entry.code);
    if (entry.name != nullptr) code += std::string(" ") + entry.name;
    text += "| " + code + " | " + cell(entry.meaning) + " | " + members_cell(entry.members) + " | " +
            cell(entry.cause) + " | " + cell(entry.check) + " |\n";
  }
  return text;
}

}  // namespace orva::result_codes
