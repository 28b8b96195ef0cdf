#!/usr/bin/env python3
"""Writes the browser pages' fonts (data/pages/dejavu-sans*.woff2): DejaVu Sans, the program's
font, cut down to the letters the pages show. Run once from the repository's root with
/usr/bin/python3 (python3-fonttools, python3-brotli, fonts-dejavu-core); the results are committed,
so the build needs neither the tool nor the font package."""
import os
import sys

from fontTools import subset

SOURCE = '/usr/share/fonts/truetype/dejavu'
TARGET = 'data/pages'
FACES = [('DejaVuSans.ttf', 'dejavu-sans.woff2'), ('DejaVuSans-Bold.ttf', 'dejavu-sans-fett.woff2')]
# Basic Latin and Latin-1 (German umlauts, ß, °, ©, ·), dashes, quotes, bullet, ellipsis, euro,
# minus, and the two signs the pages draw (telephone, flag).
UNICODES = ('U+0020-007E,U+00A0-00FF,U+2010-2014,U+2018-201E,U+2022,U+2026,U+2039,U+203A,'
            'U+20AC,U+2192,U+2212,U+260E,U+2691')

if not os.path.isdir(TARGET):
    sys.exit('Bitte im Wurzelverzeichnis des Projekts starten.')
for source, target in FACES:
    subset.main([os.path.join(SOURCE, source), '--unicodes=' + UNICODES, '--flavor=woff2',
                 '--layout-features=kern,liga,tnum', '--no-hinting', '--desubroutinize',
                 '--name-IDs=0,1,2,3,4,5,6,13,14', '--output-file=' + os.path.join(TARGET, target)])
    print(target, os.path.getsize(os.path.join(TARGET, target)), 'Bytes')
