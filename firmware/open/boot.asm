; SPDX-License-Identifier: GPL-3.0-or-later
; Prismora open firmware: a free boot ROM for the Colour Genie (16384 bytes at 0000h-3FFFh).
;
; It is not the machine's BASIC. It brings up the 40 x 25 colour text screen, reads the
; keyboard matrix, offers a small machine-code monitor, loads machine-code tapes with SYSTEM,
; and serves the entry points that machine-code programs commonly call, at their usual
; addresses:
;   002Bh  keyboard scan: A = character, or 0 when no new key
;   0033h  print the character in A (0Dh/0Ah new line, 08h backspace, 0Ch clear screen)
;   0049h  wait for a key: A = character
;   0060h  delay: BC times about 11.7 microseconds (26 T-states a round)
;   01C9h  clear the screen
;   0008h-0038h  restarts, through jump vectors in RAM at 4000h-4014h
;   0066h  NMI (the reset key): warm start to the prompt, RAM kept
; The cassette routines sit where the emulator's tape traps expect them (see "Cassette").

; ---------------------------------------------------------------------------------------
; Hardware
CRTC_SEL    EQU 0FAh
CRTC_DATA   EQU 0FBh
PSG_SEL     EQU 0F8h
PSG_DATA    EQU 0F9h
LATCH       EQU 0FFh            ; bit 0 cassette out, bits 3-4 charset, bit 5 graphics
LATCH_TEXT  EQU 08h
KBD         EQU 0F800h          ; F801h row 0 ... F880h row 7
KBD_SHIFT   EQU 0F880h          ; row 7: bit 0 shift, bit 4 ctrl
SCREEN      EQU 4400h           ; video RAM seen from display start address 0400h
COLOUR      EQU 0F000h          ; colour RAM cell of SCREEN + n is COLOUR + n
COLS        EQU 40
ROWS        EQU 25
CELLS       EQU COLS * ROWS

; Colours (machine colour numbers)
C_TEXT      EQU 0               ; light grey
C_TITLE     EQU 4               ; yellow
C_NOTE      EQU 6
C_PROMPT    EQU 5

; ---------------------------------------------------------------------------------------
; RAM used by the firmware (the low part of RAM, as on the machine's own ROM)
VECTORS     EQU 4000h           ; 7 x JP nnnn for RST 08h..38h
MAGIC       EQU 4020h           ; "PF" once the console is set up
CURPOS      EQU 4022h           ; cursor cell 0..999
TXTCOL      EQU 4024h           ; colour of printed characters
LASTKEY     EQU 4025h           ; matrix position + 1 of the key held, 0 = none
REPCNT      EQU 4026h           ; polls until that key repeats
ENTRY       EQU 4028h           ; entry address of the last tape loaded
DUMPADR     EQU 402Ah           ; next address for the D command
RAMTOP      EQU 402Ch
LATCHV      EQU 402Eh           ; the value last written to the latch, for the cassette bit
INBUF       EQU 4030h           ; input line, up to 38 characters and a 0
INMAX       EQU 38
STACK       EQU 4300h

REP_FIRST   EQU 400             ; polls (about 1.3 ms each) before a held key repeats
REP_NEXT    EQU 50

; ---------------------------------------------------------------------------------------
        ORG 0000h
        DI
        JP cold_start
        DEFS 0008h - $, 0FFh
        JP VECTORS + 0          ; RST 08h
        DEFS 0010h - $, 0FFh
        JP VECTORS + 3          ; RST 10h
        DEFS 0018h - $, 0FFh
        JP VECTORS + 6          ; RST 18h
        DEFS 0020h - $, 0FFh
        JP VECTORS + 9          ; RST 20h
        DEFS 0028h - $, 0FFh
        JP VECTORS + 12         ; RST 28h
; Keyboard scan entry: exactly five bytes, which the typing trap replaces and restores.
        JP kbd_scan
        NOP
        NOP
        JP VECTORS + 15         ; RST 30h at 0030h
        JP putc                 ; 0033h
        DEFS 0038h - $, 0FFh
        JP VECTORS + 18         ; RST 38h, interrupt mode 1
        DEFS 0049h - $, 0FFh
        JP wait_key             ; 0049h
        DEFS 0060h - $, 0FFh
        JP delay                ; 0060h
        DEFS 0066h - $, 0FFh
        JP warm_start           ; 0066h NMI

; ---------------------------------------------------------------------------------------
; Small routines that fit below the fixed entry at 01C9h.

delay:  DEC BC                  ; 6
        LD A,B                  ; 4
        OR C                    ; 4
        JR NZ,delay             ; 12
        RET

; Wait for a key, polling the keyboard entry (which the typing trap may serve).
wait_key:
        PUSH BC
wk_loop:
        CALL 002Bh
        OR A
        JR NZ,wk_done
        LD BC,110               ; about 1.3 ms between polls
        CALL delay
        JR wk_loop
wk_done:
        POP BC
        RET

; The default RAM vector: return, interrupts stay disabled.
vector_default:
        RETI

; CRT controller set-up for the 40 x 25 text picture, registers 0-15.
crtc_table:
        DEFB 46h, 28h, 34h, 96h, 26h, 00h, 19h, 1Fh
        DEFB 0A0h, 07h, 40h, 07h, 04h, 00h, 44h, 00h

        IF $ > 01C9h
        .ERROR low routines overrun 01C9h
        ENDIF
        DEFS 01C9h - $, 0FFh
        JP cls                  ; 01C9h

; ---------------------------------------------------------------------------------------
; Cassette, bit by bit. Each bit cell starts with a change of the cassette level; a 1 bit
; changes it once more in the middle of the cell. A cell lasts about 2050 T-states (about
; 1080 bits a second), a byte goes out most significant bit first, and a tape is a leader of
; AAh bytes, the sync byte 66h and the data. Reading waits for the change that starts a
; cell and looks again 1410 T-states later, so the polarity of a recording never matters.
;
; The emulator's tape traps replace the first bytes of these routines when a cassette file is
; attached and continue at fixed addresses after them, so the entry points and the shape of
; each routine are fixed:
;   01EDh  read a byte into A          (trap at 01EEh, continues at 01F8h)
;   01FAh  shift a bit into D, A = D   (trap at 01FBh reads a whole byte, continues at 0219h)
;   021Fh  write the byte in A         (trap at 0221h, continues at 0223h, NOPs to 023Ch)
;   023Fh  write leader and sync byte  (trap opens the file, B := FFh, continues at 0241h)
;   024Ch  find the leader and sync    (trap at 0264h skips the leader, continues at 0270h)
; The routines use the alternate register set (01EDh, 021Fh) or save what they change.

        DEFS 01EDh - $, 0FFh
cas_read_byte:                  ; 01EDh
        EXX
        LD D,1                  ; a marker that comes out into carry after eight bits
crb_next:
        CALL cas_read_bit
        JR NC,crb_next
        LD A,D
        DEFS 01F8h - $, 0
cas_read_done:                  ; 01F8h
        EXX
        RET

        DEFS 01FAh - $, 0FFh
cas_read_bit:                   ; 01FAh; carry: the bit shifted out of D
        PUSH BC
        IN A,(LATCH)            ; bit 0: the cassette level; the other bits stay still
        LD E,A
crt_edge:
        IN A,(LATCH)            ; 31 T-states a look
        XOR E
        RRCA
        JR NC,crt_edge
        LD A,E                  ; the level the cell started with
        XOR 1
        LD E,A
        LD B,106                ; 1410 T-states from the look that saw the change
crt_wait:
        DJNZ crt_wait
        IN A,(LATCH)
        XOR E
        RRCA                    ; carry: the level changed again, a 1
        LD A,D
        RLA
        JR cas_bit_done
        DEFS 0219h - $, 0
cas_bit_done:                   ; 0219h
        LD D,A
        POP BC
        RET

        DEFS 021Fh - $, 0FFh
cas_write_byte:                 ; 021Fh
        EXX
        PUSH AF
        JP cwb_bits             ; 0221h: the bits are written out of line
        DEFS 023Ch - $, 0       ; 0224h-023Bh: the trap runs through these NOPs
cas_write_done:                 ; 023Ch
        POP AF
        EXX
        RET
cas_write_leader:               ; 023Fh
        LD B,0FFh
cwl_next:                       ; 0241h: 255 leader bytes, then the sync byte
        LD A,0AAh
        CALL cas_write_byte
        DJNZ cwl_next
        LD A,66h
        JR cas_write_byte

        IF $ != 024Ch
        .ERROR leader writer must end at 024Ch
        ENDIF
cas_find_sync:                  ; 024Ch
        PUSH HL
        PUSH DE
        PUSH BC
        DEFS 0264h - $, 0
        JP cas_leader           ; 0264h: at least 160 alternating bits, then on at 0270h
        DEFS 0270h - $, 0
cas_sync:                       ; 0270h: bit by bit (byte by byte under the trap) to 66h
        CALL cas_read_bit
        CP 66h
        JR NZ,cas_sync
        POP BC
        POP DE
        POP HL
        RET

; ---------------------------------------------------------------------------------------
        DEFS 0300h - $, 0FFh

cold_start:
        LD SP,STACK
        IM 1
        CALL hw_init
        ; RAM vectors
        LD HL,VECTORS
        LD B,7
cs_vec: LD (HL),0C3h
        INC HL
        LD (HL),vector_default & 0FFh
        INC HL
        LD (HL),vector_default >> 8
        INC HL
        DJNZ cs_vec
        XOR A
        LD (LASTKEY),A
        LD HL,0
        LD (ENTRY),HL
        LD HL,5000h
        LD (DUMPADR),HL
        ; RAM size: does 8000h keep what is written there?
        LD HL,8000h
        LD A,55h
        LD (HL),A
        LD A,(HL)
        CP 55h
        JR NZ,cs_16k
        LD A,0AAh
        LD (HL),A
        LD A,(HL)
        CP 0AAh
        JR NZ,cs_16k
        LD HL,0BFFFh
        JR cs_top
cs_16k: LD HL,7FFFh
cs_top: LD (RAMTOP),HL
        CALL console_init
        CALL cls
        CALL banner
        JP command_loop

; NMI: the reset key. Back to the prompt with RAM as it is.
warm_start:
        LD SP,STACK
        CALL hw_init
        CALL console_check
        LD A,C_NOTE
        LD (TXTCOL),A
        CALL newline_if_needed
        LD HL,msg_warm
        CALL puts
        JP command_loop

; Video latch, CRT controller and a silent sound generator.
hw_init:
        LD A,LATCH_TEXT
        OUT (LATCH),A
        LD (LATCHV),A
        LD HL,crtc_table
        LD BC,16 * 256 + 0      ; B = count, C = register
hw_crtc:
        LD A,C
        OUT (CRTC_SEL),A
        LD A,(HL)
        OUT (CRTC_DATA),A
        INC HL
        INC C
        DJNZ hw_crtc
        ; sound generator: tones and noise off, port A output (printer), B input
        LD A,7
        OUT (PSG_SEL),A
        LD A,7Fh
        OUT (PSG_DATA),A
        LD B,3
        LD C,8
hw_vol: LD A,C
        OUT (PSG_SEL),A
        XOR A
        OUT (PSG_DATA),A
        INC C
        DJNZ hw_vol
        RET

; ---------------------------------------------------------------------------------------
; Console

console_init:
        LD HL,'P' + 'F' * 256
        LD (MAGIC),HL
        LD HL,0
        LD (CURPOS),HL
        LD A,C_TEXT
        LD (TXTCOL),A
        RET

; Programs may call the console before the firmware ran its start-up; set it up then.
console_check:
        PUSH AF
        PUSH HL
        PUSH DE
        LD HL,(MAGIC)
        LD DE,'P' + 'F' * 256
        OR A
        SBC HL,DE
        CALL NZ,console_init
        LD HL,(CURPOS)
        LD DE,CELLS
        OR A
        SBC HL,DE
        JR C,cc_ok
        LD HL,0
        LD (CURPOS),HL
cc_ok:  POP DE
        POP HL
        POP AF
        RET

; Clear the screen in the current colour, cursor home.
cls:    PUSH AF
        PUSH BC
        PUSH DE
        PUSH HL
        CALL console_check
        LD HL,SCREEN
        LD DE,SCREEN + 1
        LD BC,CELLS - 1
        LD (HL),' '
        LDIR
        LD A,(TXTCOL)
        LD HL,COLOUR
        LD DE,COLOUR + 1
        LD BC,CELLS - 1
        LD (HL),A
        LDIR
        LD HL,0
        LD (CURPOS),HL
        CALL set_cursor
        POP HL
        POP DE
        POP BC
        POP AF
        RET

; Print the character in A; all registers kept.
putc:   PUSH AF
        PUSH BC
        PUSH DE
        PUSH HL
        CALL console_check
        CP 0Dh
        JR Z,pc_nl
        CP 0Ah
        JR Z,pc_nl
        CP 08h
        JR Z,pc_bs
        CP 0Ch
        JR Z,pc_cls
        CP 20h
        JR C,pc_done
        LD HL,(CURPOS)
        LD DE,SCREEN
        ADD HL,DE
        LD (HL),A
        LD HL,(CURPOS)
        LD DE,COLOUR
        ADD HL,DE
        LD A,(TXTCOL)
        LD (HL),A
        LD HL,(CURPOS)
        INC HL
        JR pc_store
pc_nl:  LD HL,(CURPOS)
        LD DE,COLS
        LD B,0
pc_row: INC B                   ; B = row + 1
        OR A
        SBC HL,DE
        JR NC,pc_row
        LD HL,0
pc_mul: ADD HL,DE
        DJNZ pc_mul
        JR pc_store
pc_bs:  LD HL,(CURPOS)
        LD A,H
        OR L
        JR Z,pc_done
        DEC HL
        LD (CURPOS),HL
        LD DE,SCREEN
        ADD HL,DE
        LD (HL),' '
        JR pc_done
pc_cls: CALL cls
        JR pc_done
pc_store:                       ; HL = new cursor cell; scroll when it is off the screen
        LD DE,CELLS
        OR A
        SBC HL,DE
        ADD HL,DE
        JR C,pc_keep
        CALL scroll
        LD HL,CELLS - COLS
pc_keep:
        LD (CURPOS),HL
pc_done:
        CALL set_cursor
        POP HL
        POP DE
        POP BC
        POP AF
        RET

; Move everything up one line and clear the bottom line.
scroll: PUSH HL
        LD HL,SCREEN + COLS
        LD DE,SCREEN
        LD BC,CELLS - COLS
        LDIR
        LD HL,COLOUR + COLS
        LD DE,COLOUR
        LD BC,CELLS - COLS
        LDIR
        LD HL,SCREEN + CELLS - COLS
        LD B,COLS
sc_clr: LD (HL),' '
        INC HL
        DJNZ sc_clr
        LD HL,COLOUR + CELLS - COLS
        LD A,(TXTCOL)
        LD B,COLS
sc_col: LD (HL),A
        INC HL
        DJNZ sc_col
        POP HL
        RET

; The controller's cursor registers hold the cell's processor address.
set_cursor:
        LD HL,(CURPOS)
        LD DE,SCREEN
        ADD HL,DE
        LD A,14
        OUT (CRTC_SEL),A
        LD A,H
        OUT (CRTC_DATA),A
        LD A,15
        OUT (CRTC_SEL),A
        LD A,L
        OUT (CRTC_DATA),A
        RET

; Print the 0-terminated text at HL; HL ends behind the 0.
puts:   LD A,(HL)
        INC HL
        OR A
        RET Z
        CALL putc
        JR puts

; Start a new line unless the cursor is at the start of one.
newline_if_needed:
        LD HL,(CURPOS)
        LD DE,COLS
nl_mod: OR A
        SBC HL,DE
        JR NC,nl_mod
        ADD HL,DE
        LD A,H
        OR L
        RET Z
        LD A,0Dh
        JP putc

; Print A as two hex digits.
put_hex8:
        PUSH AF
        RRCA
        RRCA
        RRCA
        RRCA
        CALL put_nibble
        POP AF
put_nibble:
        PUSH AF
        AND 0Fh
        ADD A,'0'
        CP '9' + 1
        JR C,pn_out
        ADD A,'A' - '9' - 1
pn_out: CALL putc
        POP AF
        RET

put_hex16:                      ; HL
        LD A,H
        CALL put_hex8
        LD A,L
        JP put_hex8

; ---------------------------------------------------------------------------------------
; Keyboard

; Scan the matrix: A = the character of a newly pressed key (or of a held key when it
; repeats), else 0. Registers other than AF kept.
kbd_scan:
        PUSH BC
        PUSH DE
        PUSH HL
        LD HL,KBD + 1
        LD C,0                  ; matrix position of bit 0 of the row
        LD B,7                  ; rows 0-6 hold the character keys
ks_row: LD A,(HL)
        OR A
        JR NZ,ks_found
        SLA L
        LD A,C
        ADD A,8
        LD C,A
        DJNZ ks_row
        XOR A                   ; nothing held
        LD (LASTKEY),A
        JR ks_done
ks_found:
        RRCA
        JR C,ks_bit
        INC C
        JR ks_found
ks_bit: LD A,C                  ; C = matrix position 0..55
        INC A
        LD HL,LASTKEY
        CP (HL)
        JR NZ,ks_new
        LD HL,(REPCNT)          ; the same key is still held
        DEC HL
        LD (REPCNT),HL
        LD A,H
        OR L
        JR NZ,ks_none
        LD HL,REP_NEXT
        LD (REPCNT),HL
        JR ks_char
ks_new: LD (HL),A
        LD HL,REP_FIRST
        LD (REPCNT),HL
ks_char:
        LD A,(KBD_SHIFT)
        LD E,C
        LD D,0
        LD HL,key_table
        BIT 0,A
        JR Z,ks_unshifted
        LD HL,key_table + 56
ks_unshifted:
        ADD HL,DE
        LD B,A                  ; row 7 state
        LD A,(HL)
        BIT 4,B                 ; Ctrl with a letter gives its control code
        JR Z,ks_done
        CP 40h
        JR C,ks_done
        AND 1Fh
        JR ks_done
ks_none:
        XOR A
ks_done:
        POP HL
        POP DE
        POP BC
        RET

; Characters of the 56 keys of rows 0-6, unshifted then shifted. As on the machine's own
; ROM, unshifted letters are capitals and shifted ones small letters; row 6: Return, Home,
; End, Up, Down, Left, Right, Space.
key_table:
        DEFB "@ABCDEFG", "HIJKLMNO", "PQRSTUVW", "XYZ", 0, 81h, 82h, 83h, 84h
        DEFB "01234567", "89:;,-./", 0Dh, 1Fh, 01h, 5Bh, 0Ah, 08h, 09h, 20h
        DEFB 0, "abcdefg", "hijklmno", "pqrstuvw", "xyz", 0, 81h, 82h, 83h, 84h
        DEFB 0, "!", 22h, "#$%&'", "()*+<=>?", 0Dh, 1Fh, 01h, 5Bh, 0Ah, 08h, 09h, 20h

; Read a line into INBUF with echo; Return ends it, Left/Backspace deletes.
; Returns HL = INBUF, the line 0-terminated.
get_line:
        LD HL,INBUF
        LD B,0
gl_loop:
        CALL wait_key
        CP 0Dh
        JR Z,gl_end
        CP 08h
        JR Z,gl_back
        CP 20h
        JR C,gl_loop
        LD C,A
        LD A,B
        CP INMAX
        JR NC,gl_loop
        LD A,C
        LD (HL),A
        INC HL
        INC B
        CALL putc
        JR gl_loop
gl_back:
        LD A,B
        OR A
        JR Z,gl_loop
        DEC HL
        DEC B
        LD A,08h
        CALL putc
        JR gl_loop
gl_end: LD (HL),0
        LD A,0Dh
        CALL putc
        LD HL,INBUF
        RET

; ---------------------------------------------------------------------------------------
; Start-up banner

banner: LD A,C_TITLE
        LD (TXTCOL),A
        LD HL,msg_title
        CALL puts
        LD HL,fw_version
        CALL puts
        LD A,0Dh
        CALL putc
        LD A,C_TEXT
        LD (TXTCOL),A
        LD HL,msg_ram
        CALL puts
        LD HL,(RAMTOP)
        LD A,H
        CP 80h
        LD HL,msg_16k
        JR C,bn_ram
        LD HL,msg_32k
bn_ram: CALL puts
        LD A,C_NOTE
        LD (TXTCOL),A
        LD HL,msg_nobasic
        CALL puts
        LD A,C_TEXT
        LD (TXTCOL),A
        LD HL,msg_help_hint
        JP puts

; ---------------------------------------------------------------------------------------
; The command loop

command_loop:
        LD SP,STACK
        CALL newline_if_needed  ; a program may have left the cursor inside a line
        LD HL,msg_prompt
        CALL ask_line
        JR Z,command_loop
        LD DE,command_table
cl_next:
        LD A,(DE)
        OR A
        JR Z,cl_unknown
        PUSH HL
        CALL match_word
        JR Z,cl_found
        POP HL
cl_skip:                        ; step DE past the name and its address
        LD A,(DE)
        INC DE
        OR A
        JR NZ,cl_skip
        INC DE
        INC DE
        JR cl_next
cl_found:
        POP AF                  ; the saved line pointer is not needed
        INC DE                  ; past the name's 0
        EX DE,HL                ; DE = rest of the line
        LD A,(HL)
        INC HL
        LD H,(HL)
        LD L,A                  ; HL = the handler
        PUSH HL
        LD HL,command_loop
        EX (SP),HL              ; the handler returns to the loop
        PUSH HL
        EX DE,HL                ; HL = rest of the line
        RET                     ; to the handler
cl_unknown:
        LD HL,msg_what
        CALL puts
        JR command_loop

; Print the prompt at HL in the prompt colour and read a line, upper-cased. Returns HL on
; its first character after spaces, A = that character, Z when the line is empty.
ask_line:
        LD A,C_PROMPT
        LD (TXTCOL),A
        CALL puts
        LD A,C_TEXT
        LD (TXTCOL),A
        CALL get_line
        CALL upcase_line
        CALL skip_spaces
        LD A,(HL)
        OR A
        RET

; Compare the word at HL with the 0-terminated name at DE. Z when they match and the
; word ends there (space or end of line); then HL is behind the word and DE on the 0.
match_word:
        LD A,(DE)
        OR A
        JR Z,mw_end
        CP (HL)
        RET NZ
        INC HL
        INC DE
        JR match_word
mw_end: LD A,(HL)
        OR A
        RET Z
        CP ' '
        RET

upcase_line:
        PUSH HL
ul_loop:
        LD A,(HL)
        OR A
        JR Z,ul_end
        CP 'a'
        JR C,ul_next
        CP 'z' + 1
        JR NC,ul_next
        SUB 20h
        LD (HL),A
ul_next:
        INC HL
        JR ul_loop
ul_end: POP HL
        RET

skip_spaces:
        LD A,(HL)
        CP ' '
        RET NZ
        INC HL
        JR skip_spaces

; Parse a hexadecimal number at HL (after spaces) into DE. Carry set when there is none.
get_hex:
        CALL skip_spaces
        LD DE,0
        LD B,0                  ; digits seen
gh_loop:
        LD A,(HL)
        SUB '0'
        JR C,gh_end
        CP 10
        JR C,gh_digit
        SUB 'A' - '0' - 10
        CP 10
        JR C,gh_end
        CP 16
        JR NC,gh_end
gh_digit:
        EX DE,HL
        ADD HL,HL
        ADD HL,HL
        ADD HL,HL
        ADD HL,HL
        OR L
        LD L,A
        EX DE,HL
        INC HL
        INC B
        JR gh_loop
gh_end: LD A,B
        OR A
        RET NZ                  ; carry clear from OR
        SCF
        RET

; Each entry: the name, 0, the handler's address.
command_table:
        DEFB "HELP", 0
        DEFW cmd_help
        DEFB "?", 0
        DEFW cmd_help
        DEFB "D", 0
        DEFW cmd_dump
        DEFB "M", 0
        DEFW cmd_modify
        DEFB "F", 0
        DEFW cmd_fill
        DEFB "G", 0
        DEFW cmd_go
        DEFB "SYSTEM", 0
        DEFW cmd_system
        DEFB "ROM", 0
        DEFW cmd_rom
        DEFB "CLS", 0
        DEFW cls
        DEFB "CLOAD", 0
        DEFW cmd_basic
        DEFB "CSAVE", 0
        DEFW cmd_basic
        DEFB "RUN", 0
        DEFW cmd_basic
        DEFB "LIST", 0
        DEFW cmd_basic
        DEFB "NEW", 0
        DEFW cmd_basic
        DEFB "PRINT", 0
        DEFW cmd_basic
        DEFB "LOAD", 0
        DEFW cmd_basic
        DEFB 0

cmd_help:
        LD HL,msg_help
        JP puts

cmd_basic:
        LD A,C_NOTE
        LD (TXTCOL),A
        LD HL,msg_basic
        CALL puts
        LD HL,fw_folder
        CALL puts
        LD A,0Dh
        CALL putc
        LD A,C_TEXT
        LD (TXTCOL),A
        RET

syntax_error:
        LD HL,msg_syntax
        JP puts

; D [from [to]]: eight bytes a line with their characters; 8 lines without "to".
cmd_dump:
        CALL get_hex
        JR C,dm_default
        LD (DUMPADR),DE
        PUSH DE
        CALL get_hex
        POP HL                  ; HL = from, DE = to (or none)
        JR NC,dm_range
        JR dm_eight
dm_default:
        LD HL,(DUMPADR)
dm_eight:
        LD DE,63
        ADD HL,DE
        EX DE,HL                ; DE = to
        LD HL,(DUMPADR)
dm_range:                       ; HL = from, DE = to
dm_line:
        PUSH DE
        CALL put_hex16
        LD A,' '
        CALL putc
        PUSH HL
        LD B,8
dm_byte:
        LD A,(HL)
        CALL put_hex8
        LD A,' '
        CALL putc
        INC HL
        DJNZ dm_byte
        POP HL
        LD B,8
dm_char:
        LD A,(HL)
        CP 20h
        JR C,dm_dot
        CP 7Fh
        JR C,dm_show
dm_dot: LD A,'.'
dm_show:
        CALL putc
        INC HL
        DJNZ dm_char
        LD A,0Dh
        CALL putc
        LD (DUMPADR),HL
        POP DE
        ; stop after the line that holds "to", or when the address wrapped
        LD A,H
        OR L
        RET Z
        PUSH HL
        DEC HL
        OR A
        SBC HL,DE
        POP HL
        JR C,dm_line
        RET

; M addr byte...: store the bytes from addr on.
cmd_modify:
        CALL get_hex
        JP C,syntax_error
        PUSH DE
mo_loop:
        CALL get_hex
        JR C,mo_end
        LD A,E
        EX (SP),HL
        LD (HL),A
        INC HL
        EX (SP),HL
        JR mo_loop
mo_end: POP HL
        RET

; F from to byte
cmd_fill:
        CALL get_hex
        JP C,syntax_error
        PUSH DE
        CALL get_hex
        JR C,fi_err
        PUSH DE
        CALL get_hex
        JR C,fi_err2
        LD A,E                  ; the byte
        POP DE                  ; to
        POP HL                  ; from
fi_loop:
        LD (HL),A
        PUSH HL
        OR A
        SBC HL,DE
        POP HL
        RET NC
        INC HL
        JR fi_loop
fi_err2:
        POP DE
fi_err: POP DE
        JP syntax_error

; G addr: call it; a RET comes back to the prompt.
cmd_go: CALL get_hex
        JP C,syntax_error
        EX DE,HL
        JP (HL)

; ROM: start the expansion ROM when one answers at C000h.
cmd_rom:
        LD A,(0C000h)
        CP 0FFh
        JP NZ,0C000h
        LD HL,msg_norom
        JP puts

; SYSTEM: the machine-code tape dialogue. At "*?" a name loads the next machine-code
; program from tape; "/" starts the one loaded, "/addr" starts at addr.
cmd_system:
        LD HL,msg_star
        CALL ask_line
        JR Z,cmd_system
        CP '/'
        JR Z,sy_go
        CALL tape_load
        JR NC,cmd_system
        LD HL,msg_tape_err
        JP puts
sy_go:  INC HL
        CALL get_hex
        JR NC,sy_addr
        LD DE,(ENTRY)
sy_addr:
        EX DE,HL
        JP (HL)

; The leader: 160 bits in a row, each differing from the one before (20 bytes of AAh).
cas_leader:
        LD B,160
ldr_next:
        CALL cas_read_bit
        LD C,A
        RRCA
        XOR C                   ; bit 0: the newest bit differs from the one before
        RRCA
        JR NC,cas_leader
        DJNZ ldr_next
        JP cas_sync

; The eight bit cells of the byte in A, in the alternate registers: D the bits, E the latch,
; C the count. From a cell's first change to the middle one 1018 T-states, from there to the
; next cell 1084; a 0 bit's cell is 2089.
cwb_bits:
        LD D,A
        LD A,(LATCHV)
        LD E,A
        LD C,8
cwb_cell:
        LD A,E
        XOR 1
        LD E,A
        OUT (LATCH),A
        LD B,75
cwb_first:
        DJNZ cwb_first
        RLC D
        JR NC,cwb_second
        LD A,E
        XOR 1
        LD E,A
        OUT (LATCH),A
cwb_second:
        LD B,80
cwb_rest:
        DJNZ cwb_rest
        DEC C
        JR NZ,cwb_cell
        LD A,E
        LD (LATCHV),A
        JP cas_write_done

; Load a machine-code tape: sync, 55h, six name bytes, blocks of 3Ch count address data
; checksum, then 78h and the entry address. A leader of sync bytes is read past. Carry set
; on an error.
tape_load:
        CALL cas_find_sync
tl_kind:
        CALL cas_read_byte
        CP 66h
        JR Z,tl_kind
        CP 55h
        JR NZ,tl_err
        LD B,6
tl_name:
        CALL cas_read_byte
        DJNZ tl_name
tl_block:
        CALL cas_read_byte
        CP 3Ch
        JR Z,tl_data
        CP 78h
        JR NZ,tl_err
        CALL cas_read_byte
        LD L,A
        CALL cas_read_byte
        LD H,A
        LD (ENTRY),HL
        OR A
        RET
tl_data:
        CALL cas_read_byte
        LD B,A                  ; 0 stands for 256
        CALL cas_read_byte
        LD L,A
        CALL cas_read_byte
        LD H,A
        ADD A,L
        LD C,A                  ; checksum: address bytes and data bytes
tl_byte:
        CALL cas_read_byte
        LD (HL),A
        ADD A,C
        LD C,A
        INC HL
        DJNZ tl_byte
        CALL cas_read_byte
        CP C
        JR Z,tl_block
tl_err: SCF
        RET

; ---------------------------------------------------------------------------------------
; Texts

msg_title:
        DEFB "Prismora open firmware ", 0
        INCLUDE "version.inc"           ; fw_version: the version text, 0-terminated
msg_ram:
        DEFB "RAM: ", 0
msg_16k:
        DEFB "16 KB", 0Dh, 0Dh, 0
msg_32k:
        DEFB "32 KB", 0Dh, 0Dh, 0
msg_nobasic:
        DEFB "No Colour Genie BASIC ROM was found.", 0Dh, 0
msg_help_hint:
        DEFB "Type HELP for the monitor commands.", 0Dh, 0Dh, 0
msg_prompt:
        DEFB "> ", 0
msg_warm:
        DEFB "Warm start", 0Dh, 0
msg_what:
        DEFB "What? Type HELP for the commands.", 0Dh, 0
msg_syntax:
        DEFB "Syntax error", 0Dh, 0
msg_help:
        DEFB "Commands (numbers in hex):", 0Dh
        DEFB " D [from [to]]  dump memory", 0Dh
        DEFB " M addr bytes   modify memory", 0Dh
        DEFB " F from to byte fill memory", 0Dh
        DEFB " G addr         call a program", 0Dh
        DEFB " SYSTEM         load machine-code tape", 0Dh
        DEFB " ROM            start expansion ROM", 0Dh
        DEFB " CLS            clear the screen", 0Dh
        DEFB " HELP           this list", 0Dh, 0
msg_basic:
        DEFB "BASIC needs the Colour Genie BASIC ROM:", 0Dh
        DEFB "put cgromv1.rom (16384 bytes) into", 0Dh, 0
msg_norom:
        DEFB "No expansion ROM at C000h.", 0Dh, 0
msg_star:
        DEFB "*? ", 0
msg_tape_err:
        DEFB "Tape error: no machine-code program.", 0Dh, 0

; The folder the BASIC ROM goes in, as the emulator names it: it writes the user's own
; firmware folder here when it puts this ROM in place (a 0-terminated text of at most
; FW_FOLDER_SIZE bytes at FW_FOLDER; the same numbers are in open_firmware.h).
FW_FOLDER       EQU 3F00h
FW_FOLDER_SIZE  EQU 256

        IF $ > FW_FOLDER
        .ERROR firmware reaches the folder text
        ENDIF
        DEFS FW_FOLDER - $, 0FFh
fw_folder:
        DEFB "~/.local/share/prismora/firmware", 0
        DEFS FW_FOLDER + FW_FOLDER_SIZE - $, 0
        DEFS 4000h - $, 0FFh
