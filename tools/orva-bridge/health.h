#pragma once
// What GET /health answers: the bridge's version, whether its control was
// created, and which device each COM port number of the reader maps to.
#include <string>

namespace orva::bridge {

// {"service":"orva-bridge","version":"1.0.0","control":{"created":true,
//  "progid":"..."},"reader":{"rule":"...","ports":[{"port":1,"name":"COM1",
//  "device":"/dev/ttyS0","set_by":"default","present":false}]}}
// Ports listed: COM1, and every COM<N> that an ORVA_COM<N> variable or a port
// map file maps; set_by is the variable, the map file's FILE:LINE, or
// "default".
std::string health_json(bool control_created);

}  // namespace orva::bridge
