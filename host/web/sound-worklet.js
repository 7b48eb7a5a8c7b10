// The page's speaker: plays the 48 kHz stereo sound track that the show's
// host queues (16-bit frames, interleaved left and right), in order, and
// tells the page after every block how many frames have been played, which is
// the page's clock. It starts once a little sound is queued, so that the
// first blocks do not run dry; a block it cannot fill once it has started is
// an underrun (the rest is silence). It reports when it starts or stops
// playing (a block it could not fill, or the first it fills again) and
// otherwise every kReportBlocks blocks; between reports the page counts on
// the AudioContext's clock. Each show starts it afresh ({ show: n }); its
// reports name the show they belong to.
const kStartFrames = 4800;  // 100 ms
const kReportBlocks = 32;   // 85 ms of 128-frame blocks

class FluxorSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.Restart(0);
    this.port.onmessage = (event) => {
      if (event.data === 'end') {
        this.ended = true;
        return;
      }
      if (event.data.show !== undefined) {
        this.Restart(event.data.show);
        return;
      }
      this.chunks.push(event.data);
      this.queued += event.data.length / 2;
    };
  }

  Restart(show) {
    this.show = show;
    this.chunks = [];
    this.offset = 0;  // frames of chunks[0] already played
    this.queued = 0;
    this.played = 0;
    this.started = false;
    this.ended = false;
    this.underruns = 0;
    this.pulled = 0;  // frames the audio device has asked for
    this.playing = false;  // the last block was filled
    this.blocks = 0;       // blocks since the last report
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const count = left.length;
    this.pulled += count;
    if (!this.started && this.queued < kStartFrames) return true;
    this.started = true;
    let i = 0;
    while (i < count && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const frames = chunk.length / 2;
      const take = Math.min(count - i, frames - this.offset);
      for (let k = 0; k < take; ++k) {
        const at = (this.offset + k) * 2;
        left[i + k] = chunk[at] / 32768;
        right[i + k] = chunk[at + 1] / 32768;
      }
      i += take;
      this.offset += take;
      if (this.offset === frames) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (i < count && !this.ended) ++this.underruns;
    this.played += i;
    this.queued -= i;
    const playing = i === count;
    if (playing !== this.playing || ++this.blocks >= kReportBlocks) {
      this.port.postMessage({ show: this.show, played: this.played, at: currentTime, playing,
                              underruns: this.underruns, pulled: this.pulled });
      this.blocks = 0;
    }
    this.playing = playing;
    return true;
  }
}

registerProcessor('fluxor-sound', FluxorSound);
