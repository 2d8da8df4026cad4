; SPDX-License-Identifier: GPL-3.0-or-later
; A machine-code game's main loop for the whole-process headless figures (bench_headless): with
; interrupts on (the ROM's handler runs every frame) it reads keyboard rows, moves a character
; and its colour one cell on through the text screen, clearing the cell behind it, plays a tone
; whose pitch follows the cell every eighth step, works on a table through IX, and waits a while.
PSG_SEL     EQU 0F8h
PSG_DATA    EQU 0F9h
SCREEN      EQU 4400h
COLOUR      EQU 0F000h

        ORG 7000h
start:  LD SP,7000h
        LD A,7
        OUT (PSG_SEL),A
        LD A,7Eh                ; tone A only
        OUT (PSG_DATA),A
        LD A,8
        OUT (PSG_SEL),A
        LD A,0Fh                ; full volume
        OUT (PSG_DATA),A
        EI
        LD HL,0
loop:   LD A,(0F801h)           ; keyboard row 0
        LD B,A
        LD A,(0F840h)           ; keyboard row 6
        OR B
        LD (7210h),A
        LD A,H
        AND 03h                 ; the cell within 1 KB
        LD H,A
        PUSH HL
        LD DE,SCREEN
        ADD HL,DE
        LD (HL),20h             ; clear, then draw one cell on
        INC HL
        LD A,L
        AND 3Fh
        ADD A,40h
        LD (HL),A
        LD DE,COLOUR-SCREEN
        ADD HL,DE
        LD (HL),A               ; its colour
        POP HL
        LD A,L
        AND 07h
        JR NZ,quiet
        XOR A                   ; tone A's period from the cell
        OUT (PSG_SEL),A
        LD A,L
        OUT (PSG_DATA),A
quiet:  INC HL
        CALL work
        LD B,60h
wait:   DJNZ wait
        JR loop

work:   LD IX,7200h
        LD A,(IX+1)
        ADD A,(IX+2)
        LD (IX+3),A
        SRL A
        LD (IX+4),A
        INC (IX+1)
        RET
