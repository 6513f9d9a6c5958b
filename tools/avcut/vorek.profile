# Encoder settings of the recorder: a cut re-encodes the pictures at its edges with the setting
# whose parameter sets equal the recording's, and copies the rest.
video_encoder = libx264
# camera (25 pictures a second)
video = preset=ultrafast:tune=zerolatency:bf=2:b=600000:minrate=200000:maxrate=800000:bufsize=800000:threads=4
# screen (5 pictures a second)
video = preset=ultrafast:tune=zerolatency:bf=2:b=600000:minrate=200000:maxrate=2000000:bufsize=2000000:threads=4
audio = b=64000
