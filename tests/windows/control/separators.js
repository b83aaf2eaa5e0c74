// Both halves of an online transaction through NBNTARPCICScript, run by
// cscript under a Chinese system code page (936): the answer's fifth field is
// the last script command's first status byte, 0x90, which GBK would join
// with the '|' after it into one character. Prints the number of fields
// and the checks of the fields around it (scripts/wine-control.sh reads them).
var port = WScript.Arguments(0);
var first = "P012000000000000Q012000000001000R003156S00820161228T00260U006101530V004TEST";
var second = "P012000000001000Q012000000000000R003156S00820161228T00260U006101530V004TEST";
var arpc = "910A1122334455667788303072189F180400000001860F04DA9F790A00000001000011223344";

var ctl = new ActiveXObject("JQWKRDSORVA.JQWKRDSORVACtrl.1");
var arqc = ctl.NTgenARQC(1, first, "", port, "9600", "");
var answer = ctl.NBNTARPCICScript(1, second, arpc, 0, port, "9600", arqc.split("|")[2], "");
var fields = answer.split("|");
WScript.Echo("fields " + fields.length);
WScript.Echo("result " + fields[0] + ", script result " + fields[1] + ", fourth field " + fields[3] +
             ", sixth field " + (fields.length > 5 ? "[" + fields[5] + "]" : "missing"));
WScript.Quit(0);
