# Writes a small disk image for the carve's tests under wine: a DHAV
# recording cut into 8 KiB blocks and an AVI file whole, shuffled and laid on
# sector bounds among zeros and text, as a recorder's medium leaves them.
#
#   python3 ShuffledImage.py RECORDING.dav FILE.avi IMAGE
import random, sys
dav, avi, out = sys.argv[1:4]
rnd = random.Random(7)
sector, block = 512, 8192
data = open(dav, "rb").read()
pieces = [data[at:at + block] for at in range(0, len(data), block)]
pieces.append(open(avi, "rb").read())
rnd.shuffle(pieces)
image = bytearray()
for n, piece in enumerate(pieces):
    filler = bytes(sector) if n % 2 == 0 else b"recorder log line 0042: disk ok\n" * (sector // 32)
    image += filler * rnd.randrange(1, 5)
    image += piece + bytes(-len(piece) % sector)
image += bytes(4 * sector)
open(out, "wb").write(image)
