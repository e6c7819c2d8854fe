# make_carried_frames.py SAMPLE OUT BLOCK [WHOLE]: the WMA Pro frames of SAMPLE (the samples folder's
# mutagen-silence-2.wma) laid into codec packets of BLOCK bytes, so that frames run on from one packet
# into the next; packets listed in WHOLE (comma-separated numbers) end with a whole frame instead.
# Each packet's time is the time of the first frame that begins in it. The ASF is written by hand,
# one payload a packet, without an index. The files beside this script were made with
#   40 0, 56 0,2 and 40 1,3,4.
import struct,sys
sample,out,B=sys.argv[1],sys.argv[2],int(sys.argv[3])
whole_only=set(int(x) for x in sys.argv[4].split(',')) if len(sys.argv)>4 else set()
src=open(sample,'rb').read()
H=struct.unpack_from('<Q',src,16)[0]
RATE=44100; FLEN=2048
def log2fs(ba):
    n=0
    while (2<<n)<=ba: n+=1
    return n+4
class BR:
    def __init__(s,data): s.d=data; s.p=0
    def get(s,n):
        v=0
        for _ in range(n):
            v=(v<<1)|((s.d[s.p>>3]>>(7-(s.p&7)))&1); s.p+=1
        return v
    def left(s): return len(s.d)*8-s.p
# the original codec packets
pk=[]; p=H+50; PS=8948
for i in range(2):
    pkt=src[p+i*PS:p+(i+1)*PS]
    pad=pkt[5]; data=pkt[27:PS-pad]; pk.append(data)
L0=log2fs(8917)
# walk the bitstream: frames as bit lists
bits=[]
for i,d in enumerate(pk):
    r=BR(d); r.get(4); r.get(2); prev=r.get(L0)
    rest=[r.get(1) for _ in range(r.left())]
    bits.append((prev,rest))
frames=[]
for prev,rest in bits:
    i=0
    while i+L0<=len(rest):
        ln=int(''.join(map(str,rest[i:i+L0])),2)
        if ln==0 or i+ln>len(rest): break
        frames.append(rest[i:i+ln]); i+=ln
        if rest[i-1]==0: break  # no more frames in this packet
print('frames',len(frames),file=sys.stderr)
L1=log2fs(B)
newframes=[]
for f in frames:
    ln=len(f)-(L0-L1)
    assert ln < (1<<L1)
    nf=[int(c) for c in format(ln,'0%db'%L1)]+f[L0:]
    newframes.append(nf)
# lay them out
cap=B*8
packets=[]; fi=0; carry=[]  # bits of the frame carried into the next packet
starts=[]  # first frame index beginning in each packet
seq=0
while fi<len(newframes) or carry:
    hdr=[int(c) for c in format(seq&15,'04b')]+[0,0]
    body=[]; body+= [int(c) for c in format(len(carry),'0%db'%L1)]
    room=cap-len(hdr)-len(body)
    take=carry[:room]; body+=take; rest_carry=carry[len(take):]
    if rest_carry:  # the carried frame fills this packet too
        assert False, 'frame longer than a packet'
    room=cap-len(hdr)-len(body)
    first=None; whole=[]
    while fi<len(newframes) and len(newframes[fi])<=room:
        if first is None: first=fi
        whole.append(fi); room-=len(newframes[fi]); fi+=1
    # more_frames: 1 except on the last whole frame
    for k,idx in enumerate(whole):
        f=list(newframes[idx]); f[-1]=1 if k+1<len(whole) else 0
        body+=f
    carry=[]
    if fi<len(newframes) and room>0 and seq not in whole_only:
        f=list(newframes[fi]); f[-1]=0
        if first is None: first=fi
        body+=f[:room]; carry=f[room:]; fi+=1
    allb=hdr+body
    allb+= [0]*(cap-len(allb))
    by=bytes(int(''.join(map(str,allb[j:j+8])),2) for j in range(0,cap,8))
    packets.append(by); starts.append(first if first is not None else fi); seq+=1
print('packets',len(packets),file=sys.stderr)
# header: copy, set block align, spread, packet sizes, counts
hdr=bytearray(src[:H])
PREROLL=1579
PSZ=27+B
fp=82; body=fp+24
struct.pack_into('<II',hdr,body+68,PSZ,PSZ)
struct.pack_into('<Q',hdr,body+32,len(packets))
sp=4884+24; wf=sp+54
struct.pack_into('<H',hdr,wf+12,B)
ec=sp+54+36
struct.pack_into('<BHHH',hdr,ec,1,B,B,1)
data=bytearray()
for k,pkt in enumerate(packets):
    fidx=starts[k]; tms=PREROLL+int(fidx*FLEN*1000/RATE)
    send=max(0,tms-PREROLL)
    ph=bytes([0x82,0,0,0x08,0x5d,0])+struct.pack('<IH',send,0)
    pl=bytes([0x81,k&255])+struct.pack('<I',0)+bytes([8])+struct.pack('<II',B,tms)
    data+=ph+pl+pkt
dobj=src[H:H+16]+struct.pack('<Q',50+len(data))+src[H+24:H+40]+struct.pack('<Q',len(packets))+src[H+48:H+50]
f=bytes(hdr)+dobj+bytes(data)
f=bytearray(f); struct.pack_into('<Q',f,body+16,len(f))
open(out,'wb').write(f)
