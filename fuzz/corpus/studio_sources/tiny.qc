/*
 Automatically generated.
*/

$modelname tiny.mdl
$cd "."
$cdtexture "."
$scale 1.0
$origin 0 0 0 270.0
$flags 512
$texrendermode {GRATE.bmp masked
$bbox -8.0 -8.0 -8.0 72.0 72.0 72.0
$gamma 1.8
$body studio "tiny" reverse scale 2 ; a comment
$sequence "idle" "tiny" fps 15 loop
