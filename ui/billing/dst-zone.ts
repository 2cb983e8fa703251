// Imported first by the daylight-saving tests: puts the process in a zone that changes its offset,
// before anything formats or builds a local date. Node re-reads the zone when TZ is assigned.
export const dstZone = 'America/New_York';
export const previousZone = process.env.TZ;
process.env.TZ = dstZone;
