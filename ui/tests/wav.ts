// A mono 16-bit PCM WAV file of `seconds` at `rate` samples a second, sample i being `sample(i)` (from -1 to 1):
// tracks for the music player's tests.
export function monoWav(seconds: number, rate: number, sample: (i: number) => number): Buffer {
  const data = Buffer.alloc(seconds * rate * 2);
  for (let i = 0; i < seconds * rate; i++) data.writeInt16LE(Math.round(sample(i) * 32767), i * 2);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// A tone whose pitch and loudness change every half second, so that two frames of its spectrum differ.
export function toneWav(seconds: number): Buffer {
  const rate = 22050;
  let phase = 0;
  return monoWav(seconds, rate, (i) => {
    const step = Math.floor(i / (rate / 2));
    phase += (2 * Math.PI * (330 + (step % 5) * 220)) / rate;
    return Math.sin(phase) * (0.25 + 0.2 * (step % 3));
  });
}
