// A teller page's first call on an installed control, run by cscript under
// Wine: create the control by its ProgID and read the card information on
// the reader at the port given (scripts/wine-msi.sh compares the answer with
// orva-ctl's on the Linux build).
var port = WScript.Arguments.length > 0 ? WScript.Arguments(0) : "1";
var ctl = new ActiveXObject("JQWKRDSORVA.JQWKRDSORVACtrl.1");
WScript.Echo(ctl.NTgetICCardInfo(1, "AIJ", "", port, "9600", ""));
WScript.Quit(0);
