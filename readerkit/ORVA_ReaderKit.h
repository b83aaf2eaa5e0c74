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

/* ---- Magnetic stripe (select the stripe module first: Sel_Module(0)) ----
 *
 * tracks: 2 track 2, 3 track 3, 23 tracks 2 and 3; any other value gives -1
 * and nothing is sent. timeout: seconds to wait for the swipe (0 or less:
 * no limit); after the first answer byte the answer ends at 'p'/'q' or after
 * a pause of 200 ms. In bank mode 1 every command string carries the
 * stripe module's address prefix.
 *
 * Results of both functions:
 *   0   done for the selected tracks
 *   2   (tracks 23) only track 2 was read / written
 *   3   (tracks 23) only track 3 was read / written
 *  -1   the module answered with failure ('q'), the selector is invalid, a
 *       needed buffer is null, the answer overflowed its 256 bytes (read)
 *       or the command would not fit its 256 bytes (write)
 *  -2   the port is not open
 *  -3   no answer within the time-out; the cancel string ESC '0' was sent
 *  -4   the answer did not start with ESC (reading; writing both tracks)
 */

/* Reads the selected tracks. Track texts are copied without a terminating
 * NUL and without marker characters: pass zero-filled buffers of 256 bytes
 * (a track is at most 255 bytes). Only the buffers of the tracks that were
 * read are written; the other may be null when its track is not selected. */
ORVA_RK_API int32_t ORVA_RK_CALL ReadMagCard(int32_t tracks, int32_t timeout, char* track2,
                                             char* track3);

/* Writes the selected tracks from NUL-terminated texts (the one not selected
 * may be null). The whole command must fit 256 bytes: the track texts
 * together at most 248 bytes with tracks 3 or 23 (236 in bank mode 1),
 * 249 (237) with track 2 alone. */
ORVA_RK_API int32_t ORVA_RK_CALL WriteMagCard(int32_t tracks, int32_t timeout, const char* track2,
                                              const char* track3);

/* ---- Resident ID card (no address prefix in any bank mode) ----
 *
 * Reads the card on the ID module: finds and selects it, reads its base
 * information and converts its text into GBK texts, each NUL-terminated
 * within its buffer, trailing spaces removed. Buffers and sizes (bytes):
 *   name 31, sex 6 ("男", "女", "未知", "未明", else the code as read),
 *   nation 11 (name of the nationality, "未知" for an unknown code),
 *   birth 9, address 71, id_number 19, authority 31, valid_from 9,
 *   valid_until 9, reserved 37, spare 71 (always all zero),
 *   photo 1025 (the card's 1024 photo bytes, then one zero byte).
 * A character that does not fit its buffer whole ends that field.
 * Results:
 *   0    success, every buffer written in full
 *  -1    a buffer is null (nothing is sent)
 *  -11   the answer's header did not arrive within 3000 ms (also when the
 *        port is not open)
 *  -21   the rest of the answer did not arrive within 2000 ms
 *  -41   the answer failed its check byte, announced more than 2041 bytes,
 *        or is too short for its contents
 *  -51   the module's status was not 00 00 90 (no card, unreadable card)
 * On any failure no buffer is touched. */
ORVA_RK_API int32_t ORVA_RK_CALL ReadCard(char* name, char* sex, char* nation, char* birth,
                                          char* address, char* id_number, char* authority,
                                          char* valid_from, char* valid_until, char* reserved,
                                          char* spare, unsigned char* photo);

/* Writes the 1024 photo bytes (normally ReadCard's photo buffer) to the file
 * "zp.wlt" in the current directory, then loads the photo decoder library,
 * calls its GetBmp("zp.wlt", 1) and releases it; what the decoder makes of
 * the file is its own business. The decoder is the shared object named by the
 * environment variable ORVA_DLL_WLTRS, else "libWltRS.so" on the standard
 * library search path.
 * Results: 0 the decoder was called (its result is not examined); -1 photo is
 * null or "zp.wlt" cannot be written; -2 the decoder library cannot be
 * loaded; -3 it has no entry GetBmp. */
ORVA_RK_API int32_t ORVA_RK_CALL GetPhotoBMP(const unsigned char* photo);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_READERKIT_H */
