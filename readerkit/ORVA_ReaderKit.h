/* ORVA_ReaderKit: plain C functions that drive the counter terminal (the
 * reader) over one serial port.
 *
 * Contract shared by every function:
 *  - arguments are 32-bit integers or pointers, results 32-bit signed;
 *  - buffers belong to the caller; the library keeps no pointer after
 *    returning and allocates nothing the caller must free;
 *  - calls block until the reader answers or a time-out ends the wait;
 *  - the library keeps process-wide state (port, bank mode) and has no
 *    locks: never call two functions at the same time;
 *  - a null pointer where a buffer is required gives -1.
 *
 * Port numbers map to devices as follows: ORVA_COM<N> from the environment
 * when set (e.g. ORVA_COM1=/dev/ttyUSB0), else /dev/ttyS<N-1>.
 *
 * Result codes shared by the reader commands:
 *   0 or a positive length  success
 *   -1  the port is not open (or a generic failure, see each function)
 *   -2  the first part of the answer did not arrive in time
 *   -3  the answer did not start with the expected byte
 *   -4  the rest of the answer did not arrive in time
 *   -5  the answer's check byte did not match
 *   -6  the answer did not end with ETX
 *   -9  the reader answered with a non-zero status
 */
#ifndef ORVA_READERKIT_H
#define ORVA_READERKIT_H

#include <stdint.h>

#if defined(_WIN32)
#define ORVA_RK_CALL __stdcall
#else
#define ORVA_RK_CALL
#endif

#if defined(ORVA_READERKIT_BUILD)
#define ORVA_RK_API __attribute__((visibility("default")))
#else
#define ORVA_RK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Converts hex text (NUL-terminated) into bytes, two characters per byte.
 * Returns strlen(text) / 2; an odd-length text writes one more byte (its last
 * digit as the high nibble). Characters that are not hex digits enter the
 * byte with their own code. out must hold (strlen(text) + 1) / 2 bytes. */
ORVA_RK_API int32_t ORVA_RK_CALL asciitohex(const char* text, unsigned char* out);

/* Writes length bytes as upper-case hex ("%02X" each) into out and
 * NUL-terminates it; returns 2 * length. out must hold 2 * length + 1
 * characters. A length of 0 or less writes nothing and returns 0. */
ORVA_RK_API int32_t ORVA_RK_CALL hextoascii(const unsigned char* data, int32_t length, char* out);

/* Opens the port at the baud rate (8 data bits, no parity, 1 stop bit, no
 * flow control, DTR and RTS off). An open port is closed and reopened.
 * 0 on success, -1 on failure. */
ORVA_RK_API int32_t ORVA_RK_CALL Open_Com(int32_t port, int32_t baud);

/* Closes the port (and pauses 200 ms for the reader); always 0. */
ORVA_RK_API int32_t ORVA_RK_CALL Close_Com(void);

/* Selects the command variant of the reader model: 0 default, 1 addressed
 * (a prefix before each command), 2 acknowledged module selection, 3 five
 * modules. Any value is stored and returned unchanged; an unknown one makes
 * Sel_Module fail. The bank mode survives Close_Com. */
ORVA_RK_API int32_t ORVA_RK_CALL Set_Bank(int32_t bank);

/* Switches the reader's active module: 0 and 1 magnetic stripe, 2 IC card,
 * 3 and 4 further modules of the model. 0 on success; -1 when the port is
 * not open, the module is negative or the bank mode unknown; -2 when a
 * bank-2 reader does not acknowledge within 2000 ms. */
ORVA_RK_API int32_t ORVA_RK_CALL Sel_Module(int32_t module);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_READERKIT_H */
