; SPDX-License-Identifier: GPL-3.0-or-later
; Prismora demo: a machine-code program for the Colour Genie, loaded as a CMD file.
;
; It sets up the hardware itself (it may start before any ROM has run), then shows the
; sixteen colours in text mode while it plays a short tune on the YM2149, switches to the
; 160 x 102 graphics mode with its four colours, and ends in a keyboard echo: keys typed
; on the machine's keyboard appear on the screen.

LATCH       EQU 0FFh
CRTC_SEL    EQU 0FAh
CRTC_DATA   EQU 0FBh
PSG_SEL     EQU 0F8h
PSG_DATA    EQU 0F9h
KBD         EQU 0F800h
SCREEN      EQU 4400h           ; text: display start 0400h
GFX         EQU 4800h           ; graphics: display start 0800h, 40 bytes x 102 rows
COLOUR      EQU 0F000h
CHARRAM     EQU 0F400h          ; glyphs of codes 80h-FFh while the latch selects RAM
SOLID       EQU 80h             ; code of the solid glyph defined in character RAM

        ORG 6000h
start:  DI
        LD SP,6000h
        CALL text_mode
        ; a solid glyph in character RAM, so the bars do not depend on the character set
        LD HL,CHARRAM
        LD B,8
dm_g:   LD (HL),0FFh
        INC HL
        DJNZ dm_g
        CALL clear_text
        LD HL,0
        LD C,4
        LD DE,txt_title
        CALL print_at
        ; colour bars: a label and 24 solid cells in each colour
        LD B,16
        LD C,0                  ; colour
        LD HL,2 * 40            ; cell of the first bar row
dm_bar: PUSH BC
        PUSH HL
        LD DE,txt_colour
        LD A,C
        PUSH AF
        LD C,0
        CALL print_at           ; HL -> behind the label
        POP AF
        CALL print_dec2         ; colour number in colour 0, HL advances
        INC HL
        INC HL
        LD B,24
dm_cell:
        PUSH HL
        LD DE,SCREEN
        ADD HL,DE
        LD (HL),SOLID
        POP HL
        PUSH HL
        LD DE,COLOUR
        ADD HL,DE
        LD (HL),A
        POP HL
        INC HL
        DJNZ dm_cell
        POP HL
        LD DE,40
        ADD HL,DE
        POP BC
        INC C
        DJNZ dm_bar
        LD HL,19 * 40
        LD C,6
        LD DE,txt_tune
        CALL print_at
        CALL play_tune
        CALL graphics_demo
        JP echo

; ---------------------------------------------------------------------------------------
; Text screen helpers. Cells are numbered 0..999 from the top left.

text_mode:
        LD A,08h
        OUT (LATCH),A
        LD HL,crtc_text
        JP load_crtc

clear_text:
        LD HL,SCREEN
        LD DE,SCREEN + 1
        LD BC,999
        LD (HL),' '
        LDIR
        LD HL,COLOUR
        LD DE,COLOUR + 1
        LD BC,999
        LD (HL),0
        LDIR
        RET

; Print the 0-terminated text at DE from cell HL in colour C; HL ends behind it.
print_at:
        LD A,(DE)
        OR A
        RET Z
        PUSH HL
        PUSH DE
        LD DE,SCREEN
        ADD HL,DE
        LD (HL),A
        POP DE
        POP HL
        PUSH HL
        PUSH DE
        LD DE,COLOUR
        ADD HL,DE
        LD (HL),C
        POP DE
        POP HL
        INC HL
        INC DE
        JR print_at

; Print A (0..99) as two decimal digits in colour 0 at cell HL; A is kept.
print_dec2:
        PUSH AF
        LD B,'0' - 1
pd_ten: INC B
        SUB 10
        JR NC,pd_ten
        ADD A,'0' + 10
        PUSH AF
        LD A,B
        CALL put_cell
        POP AF
        CALL put_cell
        POP AF
        RET

put_cell:                       ; character A at cell HL in colour 0; HL advances
        PUSH HL
        PUSH DE
        LD DE,SCREEN
        ADD HL,DE
        LD (HL),A
        LD DE,COLOUR - SCREEN
        ADD HL,DE
        LD (HL),0
        POP DE
        POP HL
        INC HL
        RET

load_crtc:                      ; HL = 16 register values
        LD BC,16 * 256
lc_loop:
        LD A,C
        OUT (CRTC_SEL),A
        LD A,(HL)
        OUT (CRTC_DATA),A
        INC HL
        INC C
        DJNZ lc_loop
        RET

; Wait about A * 10 ms (26 T-states a round at 2.2 MHz).
wait_10ms:
        LD BC,852
w_loop: DEC BC
        LD A,B
        OR C
        JR NZ,w_loop
        RET
wait:   PUSH BC
        LD D,A
w_more: CALL wait_10ms
        DEC D
        JR NZ,w_more
        POP BC
        RET

; ---------------------------------------------------------------------------------------
; Sound: channel A plays the notes of the tune table (tone period, length in 10 ms).

psg:    OUT (PSG_SEL),A         ; register A := E
        LD A,E
        OUT (PSG_DATA),A
        RET

play_tune:
        LD A,7
        LD E,7Eh                ; tone A only; port A output, port B input
        CALL psg
        LD A,8
        LD E,15                 ; channel A at full fixed volume
        CALL psg
        LD HL,tune
pt_note:
        LD E,(HL)
        INC HL
        LD D,(HL)
        INC HL
        LD A,D
        OR E
        JR Z,pt_end
        PUSH DE
        LD A,0
        CALL psg                ; fine period
        POP DE
        LD E,D
        LD A,1
        CALL psg                ; coarse period
        LD A,(HL)
        INC HL
        PUSH HL
        CALL wait
        POP HL
        JR pt_note
pt_end: LD A,8
        LD E,0
        JP psg

; Periods for a 2216750 Hz clock: clock / (16 x frequency).
tune:   DEFW 265
        DEFB 20                 ; C
        DEFW 210
        DEFB 20                 ; E
        DEFW 177
        DEFB 20                 ; G
        DEFW 132
        DEFB 40                 ; high C
        DEFW 177
        DEFB 20                 ; G
        DEFW 132
        DEFB 60                 ; high C
        DEFW 0

; ---------------------------------------------------------------------------------------
; Graphics: four horizontal bands, one per pixel value, crossed by a diagonal stripe.

graphics_demo:
        LD HL,crtc_graphics
        CALL load_crtc
        LD A,2Ch                ; graphics, background colour 10 (bit 2 set, bits 7-6 00)
        OUT (LATCH),A
        LD HL,GFX
        LD C,0                  ; byte row 0..101
gd_row: LD A,C                  ; band by row: 0-25 value 0, 26-50 value 1, ...
        LD B,0
gd_band:
        SUB 26
        JR C,gd_fill
        INC B
        JR gd_band
gd_fill:
        LD A,B
        AND 3
        LD E,A                  ; pixel value, replicated into all four pixels of a byte
        RLCA
        RLCA
        OR E
        LD E,A
        RLCA
        RLCA
        RLCA
        RLCA
        OR E
        LD E,A
        LD A,C                  ; the diagonal: byte column row * 2 / 5 gets the inverse
        ADD A,A
        LD D,0
gd_div: SUB 5
        JR C,gd_cols
        INC D
        JR gd_div
gd_cols:
        LD B,40
gd_byte:
        LD (HL),E
        LD A,40
        SUB B                   ; column 0..39
        CP D
        JR NZ,gd_next
        LD A,E
        CPL
        LD (HL),A
gd_next:
        INC HL
        DJNZ gd_byte
        INC C
        LD A,C
        CP 102
        JR NZ,gd_row
        LD A,250                ; show it for 2.5 seconds
        CALL wait
        RET

; ---------------------------------------------------------------------------------------
; Keyboard echo: the characters of newly pressed keys appear on the screen.

echo:   CALL text_mode
        CALL clear_text
        LD HL,0
        LD C,4
        LD DE,txt_echo
        CALL print_at
        LD HL,2 * 40
        LD (cursor),HL
        XOR A
        LD (held),A
ec_scan:
        LD HL,KBD + 1
        LD C,0
        LD B,7
ec_row: LD A,(HL)
        OR A
        JR NZ,ec_key
        SLA L
        LD A,C
        ADD A,8
        LD C,A
        DJNZ ec_row
        XOR A                   ; no key: forget the held one
        LD (held),A
        JR ec_scan
ec_key: RRCA
        JR C,ec_pos
        INC C
        JR ec_key
ec_pos: LD A,C
        INC A
        LD HL,held
        CP (HL)
        JR Z,ec_scan            ; still the same key
        LD (HL),A
        LD A,(KBD + 80h)        ; row 7 bit 0: shift
        AND 1
        LD HL,keys
        JR Z,ec_map
        LD HL,keys + 56
ec_map: LD B,0
        ADD HL,BC
        LD A,(HL)
        OR A
        JR Z,ec_scan
        LD HL,(cursor)
        CP 0Dh
        JR Z,ec_newline
        LD C,5
        PUSH HL
        LD DE,SCREEN
        ADD HL,DE
        LD (HL),A
        LD DE,COLOUR - SCREEN
        ADD HL,DE
        LD (HL),C
        POP HL
        INC HL
        JR ec_store
ec_newline:
        LD DE,40
ec_nl:  OR A
        SBC HL,DE
        JR NC,ec_nl
        ADD HL,DE               ; HL = column
        EX DE,HL
        LD HL,(cursor)
        OR A
        SBC HL,DE               ; start of the line
        LD DE,40
        ADD HL,DE
ec_store:
        LD DE,1000
        OR A
        SBC HL,DE
        ADD HL,DE
        JR C,ec_keep
        LD HL,2 * 40
ec_keep:
        LD (cursor),HL
        JR ec_scan

; As on the machine's own ROM: capitals without shift, small letters with it.
keys:   DEFB "@ABCDEFG", "HIJKLMNO", "PQRSTUVW", "XYZ", 0, 0, 0, 0, 0
        DEFB "01234567", "89:;,-./", 0Dh, 0, 0, 0, 0, 0, 0, " "
        DEFB 0, "abcdefg", "hijklmno", "pqrstuvw", "xyz", 0, 0, 0, 0, 0
        DEFB 0, "!", 22h, "#$%&'", "()*+<=>?", 0Dh, 0, 0, 0, 0, 0, 0, " "

cursor: DEFW 0
held:   DEFB 0

crtc_text:
        DEFB 46h, 28h, 34h, 96h, 26h, 00h, 19h, 1Fh, 0A0h, 07h, 20h, 07h, 04h, 00h, 00h, 00h
crtc_graphics:
        DEFB 46h, 28h, 34h, 96h, 7Fh, 1Fh, 66h, 7Ah, 0A0h, 01h, 20h, 07h, 08h, 00h, 00h, 00h

txt_title:
        DEFB "Prismora demo: the sixteen colours", 0
txt_colour:
        DEFB "Colour ", 0
txt_tune:
        DEFB "Playing a tune on the YM2149...", 0
txt_echo:
        DEFB "Keyboard echo: type on the keyboard.", 0
        END start
